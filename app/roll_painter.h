#pragma once

// Draws the notes-ahead roll: time left to right with the now line at a
// quarter of the width, pitch bottom to top over the song's range beside a
// thin keyboard; bar and beat lines; the accompaniment faint behind the two
// hands' notes; each waiting note's allowed window as a bracket; the next
// note of each hand outlined, filled brighter once it can be played; a tick
// where each key came, coloured by how early or late; missed notes grey; the
// loop's bars shaded.
// Every pen and brush is made once: a frame allocates nothing.

#include "app/roll_marks.h"
#include "app/roll_song.h"
#include "midi/song/song_meters.h"

#include <QBrush>
#include <QPen>
#include <QRect>
#include <cstdint>

class QPainter;

// Where the song stands in the frame to draw.
struct RollFrame {
    double position = 0;  // ticks, between steps too
    uint32_t bars = 4;    // visible at the meter in force
    uint32_t shift = 0;   // the allowed time shift, in ticks
    uint32_t nextRight = UINT32_MAX; // song time of each hand's next note
    uint32_t nextLeft = UINT32_MAX;
    // The loop's bars, shaded; none when the end is not after the start.
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
};

// The roll's geometry for one frame, in the widget's pixels.
class RollGeometry {
public:
    static constexpr int kKeyboardWidth = 14;

    RollGeometry(const QRect& area, const RollSong& song, const SongMeters& meters,
                 const RollFrame& frame);
    double X(double tick) const { return nowX_ + (tick - position_) * pixelsPerTick_; }
    // The top of the pitch's row, and the rows' height.
    double Y(uint8_t pitch) const { return top_ + (highest_ - pitch) * rowHeight_; }
    double RowHeight() const { return rowHeight_; }
    double NowX() const { return nowX_; }
    double FirstTick() const { return firstTick_; }
    double LastTick() const { return lastTick_; }
    int Left() const { return left_; }

private:
    int left_;
    double nowX_;
    double position_;
    double pixelsPerTick_;
    double firstTick_;
    double lastTick_;
    double top_;
    double rowHeight_;
    int highest_;
};

class RollPainter {
public:
    // Early or late by no more than this reads as with the music.
    static constexpr int64_t kOnTimeNs = 30'000'000;

    RollPainter();
    void Paint(QPainter& painter, const QRect& area, const RollSong& song,
               const SongMeters& meters, const RollMarks& marks, const RollFrame& frame) const;

    // The colours, for whoever checks the drawing.
    static QColor HandColour(RollPart part);
    static QColor PlayableColour();
    static QColor BracketColour();
    static QColor TickColour(int64_t offsetNs);
    static QColor MissedColour();
    static QColor LoopColour();

private:
    void PaintBeats(QPainter& painter, const RollGeometry& at, const SongMeters& meters,
                    const QRect& area) const;
    void PaintNotes(QPainter& painter, const RollGeometry& at, const RollSong& song,
                    const RollMarks& marks, const RollFrame& frame, bool accompaniment) const;
    void PaintKeyboard(QPainter& painter, const RollGeometry& at, const RollSong& song,
                       const QRect& area) const;

    QBrush background_;
    QBrush loop_;
    QBrush accompaniment_;
    QBrush right_;
    QBrush left_;
    QBrush playable_;
    QBrush missed_;
    QBrush whiteKey_;
    QBrush blackKey_;
    QPen barLine_;
    QPen beatLine_;
    QPen nowLine_;
    QPen bracket_;
    QPen next_;
    QPen early_;
    QPen late_;
    QPen onTime_;
};
