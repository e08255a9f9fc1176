#pragma once

// The roll of the notes ahead, below the player's form: the loaded song's
// notes moving towards the now line while the song plays, at the display's
// rate (at most 60 frames a second), still while it is stopped. The song
// comes from the document's tracks, the position from the clock's published
// summary, the fate of each held note from the player's take.

#include "app/roll_marks.h"
#include "app/roll_painter.h"
#include "app/roll_song.h"
#include "midi/handle.h"
#include "midi/song/song_meters.h"
#include "midi/sync/sync_summary.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>

class CPlayer;
class CTavloDoc;

class CNotesAheadRoll : public QWidget {
public:
    static constexpr uint32_t kDefaultBars = 4;
    static constexpr uint32_t kFewestBars = 1;
    static constexpr uint32_t kMostBars = 16;
    static constexpr int kFrameMs = 16;

    CNotesAheadRoll(QWidget* parent, CPlayer& player);

    // The document's song with the player's hands, at its start; none for a
    // document without one.
    void ShowSong(const CTavloDoc* document);
    // The song started (the marks of the last take go) or stopped (they stay).
    void Started(MidiHandle clock);
    void Stopped();
    // The allowed time shift, in ticks.
    void SetShift(uint32_t ticks);

    uint32_t Bars() const { return frame_.bars; }
    void SetBars(uint32_t bars);
    void ZoomIn();
    void ZoomOut();

    // For whoever checks the drawing: where the song stands and its geometry.
    const RollFrame& Frame() const { return frame_; }
    RollGeometry Geometry() const;
    const RollSong& Song() const { return song_; }
    const RollMarks& Marks() const { return marks_; }
    // One frame's move, as the display's timer gives it.
    void Advance();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    CPlayer& player_;
    RollSong song_;
    SongMeters meters_{480};
    RollMarks marks_;
    RollPainter painter_;
    RollFrame frame_;
    MidiHandle clock_ = 0;
    QTimer frames_;
    // The published position and when it was first seen, to move between steps.
    uint32_t seenPosition_ = 0;
    QElapsedTimer seenAt_;
    SyncSummary summary_;
};
