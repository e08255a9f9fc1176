/*
 * Draws the loaded song's notes and moves them with playback. While a song runs, a frame timer
 * calls Advance, which reads the clock's summary, estimates the present position, collects the
 * player's results into the marks and asks for a repaint; painting then works from frame_. Started
 * only rewinds what ShowSong has loaded, and Stopped takes one last reading before the notes stand
 * still.
 */
#include "app/notes_ahead_roll.h"

#include "app/player.h"
#include "app/tavlo_doc.h"

#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <array>

namespace {

// Ascending, as the binary searches in ZoomIn and ZoomOut need, with its ends equal to kFewestBars
// and kMostBars.
constexpr std::array<uint32_t, 8> kZoomSteps = {1, 2, 3, 4, 6, 8, 12, 16};
// The summary moves once a step; between steps the roll runs on at the tempo,
// but never further than this past the last published position.
constexpr double kMostAheadMs = 20;

} // namespace

CNotesAheadRoll::CNotesAheadRoll(QWidget* parent, CPlayer& player)
    : QWidget(parent), player_(player) {
    // Qt no longer clears the background before a paint, so the painter has to cover the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    frames_.setInterval(kFrameMs);
    frames_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames_, &QTimer::timeout, this, [this] { Advance(); });
    setAccessibleName(QStringLiteral("Notes ahead"));
}

void CNotesAheadRoll::ShowSong(const CTavloDoc* document) {
    const bool hasSong = document && document->GetMeters();
    song_.Load(hasSong ? std::span<const std::unique_ptr<CSongTrack>>(document->GetTracks())
                       : std::span<const std::unique_ptr<CSongTrack>>(),
               player_.RightChannel(), player_.LeftChannel());
    meters_ = hasSong ? *document->GetMeters() : SongMeters(480);
    marks_.Reset(song_);
    frame_.position = 0;
    frame_.nextRight = frame_.nextLeft = UINT32_MAX;
    update();
}

void CNotesAheadRoll::Started(MidiHandle clock) {
    clock_ = clock;
    marks_.Reset(song_);
    frame_.position = 0;
    seenPosition_ = 0;
    seenAt_.start();
    frames_.start();
    update();
}

// A repeated call returns at once because the timer is already off. The final Advance picks up the
// last results, and its estimated position is then replaced by the published one.
void CNotesAheadRoll::Stopped() {
    if (!frames_.isActive()) return;
    Advance();
    frames_.stop();
    // Still: the notes stand where the song stopped.
    frame_.position = summary_.songPosition;
    update();
}

void CNotesAheadRoll::SetShift(uint32_t ticks) {
    frame_.shift = ticks;
    update();
}

void CNotesAheadRoll::SetBars(uint32_t bars) {
    frame_.bars = std::clamp(bars, kFewestBars, kMostBars);
    update();
}

// SetBars also accepts counts between the steps: from 5 bars lower_bound finds 6 and the step
// before it gives 4, while ZoomOut goes from 5 to 6.
void CNotesAheadRoll::ZoomIn() {
    const auto fewer = std::lower_bound(kZoomSteps.begin(), kZoomSteps.end(), frame_.bars);
    SetBars(fewer == kZoomSteps.begin() ? kFewestBars : *(fewer - 1));
}

void CNotesAheadRoll::ZoomOut() {
    const auto more = std::upper_bound(kZoomSteps.begin(), kZoomSteps.end(), frame_.bars);
    SetBars(more == kZoomSteps.end() ? kMostBars : *more);
}

RollGeometry CNotesAheadRoll::Geometry() const {
    return RollGeometry(rect(), song_, meters_, frame_);
}

void CNotesAheadRoll::Advance() {
    if (clock_ == 0 || !SyncReadSummary(clock_, summary_)) return;
    if (summary_.songPosition != seenPosition_) {
        seenPosition_ = summary_.songPosition;
        seenAt_.restart();
    }
    // The tempo the performer hears, in ticks a millisecond.
    const double ticksPerMs = summary_.tempo == 0 ? 0
                              : double(summary_.resolution) * summary_.tempoPercent /
                                    (double(summary_.tempo) * 100.0 / 1000.0);
    // At resolution 480, tempo 500000 and 100 percent the song moves 0.96 ticks a millisecond, so
    // the limit of 20 ms adds at most 19.2 ticks.
    const double sinceMs = std::min<double>(double(seenAt_.elapsed()), kMostAheadMs);
    frame_.position = summary_.songPosition + ticksPerMs * sinceMs;
    frame_.nextRight = summary_.right.nextNote;
    frame_.nextLeft = summary_.left.nextNote;
    player_.CollectResults();
    marks_.Follow(song_, player_.TakeResults());
    update();
}

void CNotesAheadRoll::paintEvent(QPaintEvent*) {
    const SongLoop& loop = player_.Loop();
    frame_.loopStart = loop.start;
    frame_.loopEnd = loop.end;
    QPainter painter(this);
    painter_.Paint(painter, rect(), song_, meters_, marks_, frame_);
}

// Without Ctrl the base class gets the event, so a parent can still scroll. A purely horizontal
// turn with Ctrl is accepted but changes nothing.
void CNotesAheadRoll::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QWidget::wheelEvent(event);
        return;
    }
    if (event->angleDelta().y() > 0) ZoomIn();
    if (event->angleDelta().y() < 0) ZoomOut();
    event->accept();
}
