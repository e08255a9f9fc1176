/*
 * Draws one frame of the roll from the song, its marks and the RollFrame. Paint builds a
 * RollGeometry that turns ticks into x and pitches into y, then lays the picture down from back to
 * front: background, loop shading, beat lines, accompaniment, the hands' notes, the now line and
 * the keyboard. Later layers cover earlier ones, so the order of the calls is part of the result.
 * Brushes and pens are fixed after construction; what changes between frames comes in through
 * Paint's arguments.
 */
#include "app/roll_painter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Rows above the highest and below the lowest pitch, so no note touches the edge.
constexpr int kMarginRows = 1;
constexpr double kNowFraction = 0.25;

bool IsBlackKey(uint8_t pitch) {
    constexpr bool black[12] = {false, true,  false, true,  false, false,
                                true,  false, true,  false, true,  false};
    return black[pitch % 12];
}

} // namespace

RollGeometry::RollGeometry(const QRect& area, const RollSong& song, const SongMeters& meters,
                           const RollFrame& frame)
    : left_(area.left() + kKeyboardWidth), position_(frame.position),
      highest_(std::min(127, song.Highest() + kMarginRows)) {
    // QRect::right() is the last pixel inside, hence the + 1. At least one pixel is kept, so the
    // scale stays above zero in an area narrower than the keyboard.
    const int width = std::max(1, area.right() + 1 - left_);
    nowX_ = left_ + width * kNowFraction;
    // The meter at the now line sets the scale of the whole frame, even where another meter begins
    // further right. A position before the song's start takes the meter at tick 0.
    const SongMeter& meter = meters.At(uint32_t(std::max(0.0, frame.position)));
    const double visible = double(meters.BarTicks(meter)) * std::max<uint32_t>(frame.bars, 1);
    pixelsPerTick_ = width / visible;
    // With 400 pixels for 8000 visible ticks a tick is 0.05 pixel wide, and at position 5000 the
    // frame runs from tick 3000 to 11000.
    firstTick_ = position_ - visible * kNowFraction;
    lastTick_ = firstTick_ + visible;
    const int lowest = std::max(0, song.Lowest() - kMarginRows);
    // Both end rows count, hence the + 1: a song from 60 to 72 gets rows 59 to 73, which is 15
    // rows, each 20 pixels high in an area of 300.
    rowHeight_ = double(area.height()) / (highest_ - lowest + 1);
    top_ = area.top();
}

QColor RollPainter::HandColour(RollPart part) {
    return part == RollPart::Right  ? QColor(40, 110, 220)
           : part == RollPart::Left ? QColor(30, 160, 80)
                                    : QColor(205, 205, 212);
}
QColor RollPainter::PlayableColour() {
    return QColor(250, 200, 30);
}
QColor RollPainter::BracketColour() {
    return QColor(120, 60, 170);
}
QColor RollPainter::MissedColour() {
    return QColor(150, 150, 150);
}
QColor RollPainter::LoopColour() {
    return QColor(255, 240, 205);
}
// A negative offset is early. The limit itself still counts as on time: 30 ms late is green, one
// nanosecond more is red.
QColor RollPainter::TickColour(int64_t offsetNs) {
    if (std::llabs(offsetNs) <= kOnTimeNs) return QColor(0, 150, 0);
    return offsetNs < 0 ? QColor(0, 170, 210) : QColor(220, 30, 30);
}

RollPainter::RollPainter()
    : background_(QColor(248, 248, 250)), loop_(LoopColour()), accompaniment_(HandColour(RollPart::Accompaniment)),
      right_(HandColour(RollPart::Right)), left_(HandColour(RollPart::Left)),
      playable_(PlayableColour()), missed_(MissedColour()), whiteKey_(Qt::white),
      blackKey_(QColor(40, 40, 40)), barLine_(QColor(150, 150, 160), 1),
      beatLine_(QColor(225, 225, 232), 1), nowLine_(QColor(200, 0, 0), 2),
      bracket_(BracketColour(), 1), next_(QColor(20, 20, 20), 2), early_(TickColour(-kOnTimeNs - 1), 3),
      late_(TickColour(kOnTimeNs + 1), 3), onTime_(TickColour(0), 3) {
    // A flat cap ends a line exactly at its end point; Qt's default square cap would add half the
    // pen's width there.
    for (QPen* pen : {&barLine_, &beatLine_, &nowLine_, &bracket_, &next_, &early_, &late_, &onTime_})
        pen->setCapStyle(Qt::FlatCap);
}

void RollPainter::Paint(QPainter& painter, const QRect& area, const RollSong& song,
                        const SongMeters& meters, const RollMarks& marks,
                        const RollFrame& frame) const {
    const RollGeometry at(area, song, meters, frame);
    painter.fillRect(area, background_);
    if (frame.loopEnd > frame.loopStart) {
        // The shading is cut to the area by hand, since no clip is set. A loop wholly outside the
        // frame ends up with to not after from and is not drawn.
        const double from = std::max<double>(at.X(frame.loopStart), area.left());
        const double to = std::min<double>(at.X(frame.loopEnd), area.right() + 1);
        if (to > from) painter.fillRect(QRectF(from, area.top(), to - from, area.height()), loop_);
    }
    // The notes run under the keyboard, which is drawn over them last:
    // clipping would cost the painter a state of its own every frame.
    PaintBeats(painter, at, meters, area);
    // Accompaniment first, so that a hand's note at the same place covers it.
    PaintNotes(painter, at, song, marks, frame, true);
    PaintNotes(painter, at, song, marks, frame, false);
    painter.setPen(nowLine_);
    painter.drawLine(QLineF(at.NowX(), area.top(), at.NowX(), area.bottom() + 1));
    PaintKeyboard(painter, at, song, area);
}

void RollPainter::PaintBeats(QPainter& painter, const RollGeometry& at, const SongMeters& meters,
                             const QRect& area) const {
    const auto all = meters.All();
    const uint32_t first = uint32_t(std::max(0.0, at.FirstTick()));
    // The subtraction turns At's reference into an index, which relies on At returning an element
    // of the very list All() shows.
    size_t m = size_t(&meters.At(first) - all.data());
    const uint32_t beat0 = meters.BeatTicks(all[m]);
    // Rounds down to the last beat at or before the left edge, counted from the meter's start: a
    // meter from 1000 with beats of 480 and an edge at 2000 gives 1000 + 960 = 1960.
    uint32_t tick = all[m].songTime + (first - all[m].songTime) / beat0 * beat0;
    while (tick <= at.LastTick()) {
        // A step that reaches or passes the next meter goes back to that meter's start, so its
        // first bar line falls there even when it cuts a beat short: with beats of 480 and a new
        // meter at 1200, 960 is followed by 1200, not 1440.
        if (m + 1 < all.size() && all[m + 1].songTime <= tick) {
            ++m;
            tick = all[m].songTime;
        }
        const SongMeter& meter = all[m];
        const bool bar = (tick - meter.songTime) % meters.BarTicks(meter) == 0;
        painter.setPen(bar ? barLine_ : beatLine_);
        // The middle of a pixel column, so a line one pixel wide fills that column and does not
        // smear over two.
        const double x = std::floor(at.X(tick)) + 0.5;
        painter.drawLine(QLineF(x, area.top(), x, area.bottom() + 1));
        tick += meters.BeatTicks(meter);
    }
}

void RollPainter::PaintNotes(QPainter& painter, const RollGeometry& at, const RollSong& song,
                             const RollMarks& marks, const RollFrame& frame,
                             bool accompaniment) const {
    const auto notes = song.Notes();
    // The notes are sorted by start, not by end, so the search goes back by the longest note's
    // length: with the edge at 3000 and a longest note of 2000, a note begun at 1000 may still
    // reach in. Those that ended earlier are skipped in the loop.
    const double earliest = at.FirstTick() - song.Longest();
    const size_t begin = song.FirstFrom(uint32_t(std::max(0.0, earliest)));
    const double row = at.RowHeight();
    // Leaves a gap between neighbouring rows, but not in rows of 4 pixels or less, which would
    // lose too much of their height.
    const double inset = row > 4 ? 1 : 0;
    for (size_t i = begin; i < notes.size() && notes[i].start <= at.LastTick(); ++i) {
        const RollNote& note = notes[i];
        if ((note.part == RollPart::Accompaniment) != accompaniment) continue;
        if (note.end < at.FirstTick()) continue;
        const double x0 = at.X(note.start);
        // Very short notes, and those of no length, stay visible at 2 pixels.
        const double x1 = std::max(at.X(note.end), x0 + 2);
        const QRectF body(x0, at.Y(note.pitch) + inset, x1 - x0, row - 2 * inset);
        if (accompaniment) {
            painter.fillRect(body, accompaniment_);
            continue;
        }
        // The mark is found by the note's index in the song, so the marks must have been reset for
        // this same song.
        const RollMark& mark = marks.At(i);
        // Compared by start, so every note of a hand's next chord counts as next. The part can
        // only be Right or Left here.
        const bool isNext =
            note.start == (note.part == RollPart::Right ? frame.nextRight : frame.nextLeft);
        const bool waiting = mark.state == RollMark::State::Waiting;
        // With a shift of 120 ticks, a note at 1000 can be played from position 880.
        const bool open = frame.position + frame.shift >= note.start;
        if (mark.state == RollMark::State::Missed) {
            painter.fillRect(body, missed_);
        } else if (waiting && isNext && open) {
            painter.fillRect(body, playable_);
        } else {
            painter.fillRect(body, note.part == RollPart::Right ? right_ : left_);
        }
        if (waiting && isNext) {
            painter.setPen(next_);
            painter.setBrush(Qt::NoBrush);
            // Moved in by one pixel because half of the 2-pixel pen falls outside the rectangle it
            // draws.
            painter.drawRect(body.adjusted(1, 1, -1, -1));
        }
        if (waiting) {
            // The allowed window: a bar above the note with an end at each side.
            const double y = at.Y(note.pitch);
            // The cast to double comes before the subtraction: a note at 100 with a shift of 240
            // gives -140, where unsigned ticks would wrap round.
            const double from = at.X(double(note.start) - frame.shift);
            const double to = at.X(double(note.start) + frame.shift);
            painter.setPen(bracket_);
            painter.drawLine(QLineF(from, y + 0.5, to, y + 0.5));
            painter.drawLine(QLineF(from + 0.5, y, from + 0.5, y + row));
            painter.drawLine(QLineF(to - 0.5, y, to - 0.5, y + row));
        } else if (mark.state == RollMark::State::Played) {
            // A played note without a known offset gets the on-time colour.
            const bool known = mark.offsetNs != kSoloNoOffset;
            const int64_t offset = known ? mark.offsetNs : 0;
            painter.setPen(std::llabs(offset) <= kOnTimeNs ? onTime_ : offset < 0 ? early_ : late_);
            const double x = at.X(mark.keyTick);
            // Placed at the key's own time and two rows high, so it stands out half a row above
            // and below the note.
            painter.drawLine(QLineF(x, at.Y(note.pitch) - row * 0.5, x, at.Y(note.pitch) + row * 1.5));
        }
    }
}

void RollPainter::PaintKeyboard(QPainter& painter, const RollGeometry& at, const RollSong& song,
                                const QRect& area) const {
    painter.fillRect(QRect(area.left(), area.top(), RollGeometry::kKeyboardWidth, area.height()),
                     whiteKey_);
    // Must be the range RollGeometry works out, or the keys would not fill the rows.
    const int lowest = std::max(0, song.Lowest() - kMarginRows);
    const int highest = std::min(127, song.Highest() + kMarginRows);
    for (int pitch = lowest; pitch <= highest; ++pitch) {
        const double y = at.Y(uint8_t(pitch));
        if (IsBlackKey(uint8_t(pitch))) {
            painter.fillRect(QRectF(area.left(), y, RollGeometry::kKeyboardWidth * 0.6, at.RowHeight()),
                             blackKey_);
        } else if (pitch % 12 == 0 || pitch % 12 == 5) {
            // Between B and C, and E and F, two white keys meet.
            painter.setPen(barLine_);
            // Pitch rises upwards, so the lower edge of C's or F's row is where it meets B or E.
            painter.drawLine(QLineF(area.left(), y + at.RowHeight(),
                                    area.left() + RollGeometry::kKeyboardWidth, y + at.RowHeight()));
        }
    }
    painter.setPen(barLine_);
    painter.drawLine(QLineF(at.Left() - 0.5, area.top(), at.Left() - 0.5, area.bottom() + 1));
}
