// The notes-ahead roll drawn offscreen for a small song at known positions,
// read back by pixels at the notes' places.

#include "app/roll_marks.h"
#include "app/roll_painter.h"
#include "app/roll_song.h"
#include "tests/midi/song/song_tracks.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr uint16_t kDivision = 480;
constexpr uint8_t kRightPitch = 64;
constexpr uint8_t kLeftPitch = 48;
constexpr uint32_t kRightStart = 960;
constexpr uint32_t kLeftStart = 480;
constexpr uint32_t kShift = 240;
const QRect kArea(0, 0, 800, 200);

class RollPaintTest : public testing::Test {
protected:
    void SetUp() override {
        // Channel 3's accompaniment from the start, the left hand's note a
        // beat in, the right hand's two beats in, each a quarter or an eighth.
        tracks_ = MakeTracks({
            {{0, 0x92, 55, 80, 0}, {1920, 0x82, 55, 0, 0}},
            {{kLeftStart, 0x91, kLeftPitch, 80, 0}, {240, 0x81, kLeftPitch, 0, 0}},
            {{kRightStart, 0x90, kRightPitch, 80, 0}, {480, 0x80, kRightPitch, 0, 0}},
        });
        song_.Load(tracks_, 1, 2);
        marks_.Reset(song_);
        frame_.shift = kShift;
        frame_.nextRight = kRightStart;
        frame_.nextLeft = kLeftStart;
    }

    QImage Draw() {
        QImage image(kArea.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        painter_.Paint(painter, kArea, song_, meters_, marks_, frame_);
        return image;
    }
    RollGeometry At() const { return RollGeometry(kArea, song_, meters_, frame_); }
    // The middle of a pitch's row.
    int RowMiddle(uint8_t pitch) const {
        return int(At().Y(pitch) + At().RowHeight() / 2);
    }
    static QColor Pixel(const QImage& image, double x, int y) {
        return image.pixelColor(int(std::floor(x)), y);
    }
    // Whether the colour lies within a pixel of x on row y.
    static bool Near(const QImage& image, double x, int y, const QColor& colour) {
        for (int dx = -1; dx <= 1; ++dx)
            if (image.pixelColor(int(std::floor(x)) + dx, y) == colour) return true;
        return false;
    }

    SongTrackList tracks_;
    RollSong song_;
    SongMeters meters_{kDivision};
    RollMarks marks_;
    RollPainter painter_;
    RollFrame frame_;
};

TEST_F(RollPaintTest, AtTheStartEachHandsNoteWaitsInItsColourWithItsWindowBracketed) {
    const QImage image = Draw();
    const RollGeometry at = At();
    const int right = RowMiddle(kRightPitch);
    // The now line at a quarter of the width right of the keyboard; four
    // bars of 4/4 across it.
    EXPECT_DOUBLE_EQ(at.NowX(), RollGeometry::kKeyboardWidth + (800 - 14) / 4.0);
    EXPECT_DOUBLE_EQ(at.LastTick() - at.FirstTick(), 4 * 4 * kDivision);
    EXPECT_EQ(Pixel(image, at.X(kRightStart + 120), right), RollPainter::HandColour(RollPart::Right));
    EXPECT_EQ(Pixel(image, at.X(kLeftStart + 60), RowMiddle(kLeftPitch)),
              RollPainter::HandColour(RollPart::Left));
    // The accompaniment, faint, where no hand's note covers it.
    EXPECT_EQ(Pixel(image, at.X(1500), RowMiddle(55)),
              RollPainter::HandColour(RollPart::Accompaniment));
    // The bracket's ends, a shift before and after the note, and nothing
    // of it beyond them.
    EXPECT_TRUE(Near(image, at.X(kRightStart - kShift), right, RollPainter::BracketColour()));
    EXPECT_TRUE(Near(image, at.X(kRightStart + kShift), right, RollPainter::BracketColour()));
    EXPECT_NE(Pixel(image, at.X(kRightStart - kShift) - 4, right), RollPainter::BracketColour());
    EXPECT_NE(Pixel(image, at.X(kRightStart + kShift) + 4, right), RollPainter::BracketColour());
    // The keyboard at the left: middle C's row is a white key, C#'s black.
    EXPECT_EQ(image.pixelColor(3, RowMiddle(60)), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(3, RowMiddle(61)), QColor(Qt::white));
}

TEST_F(RollPaintTest, TheNextNoteTurnsPlayableWhenItsWindowOpensAndTheRollMovesWithTheSong) {
    frame_.position = kRightStart - kShift - 1;
    const QImage closed = Draw();
    EXPECT_EQ(Pixel(closed, At().X(kRightStart + 120), RowMiddle(kRightPitch)),
              RollPainter::HandColour(RollPart::Right));
    frame_.position = kRightStart - kShift;
    const QImage open = Draw();
    const RollGeometry at = At();
    EXPECT_EQ(Pixel(open, at.X(kRightStart + 120), RowMiddle(kRightPitch)),
              RollPainter::PlayableColour());
    // The note's start has moved left with the song, to where its tick now lies.
    EXPECT_LT(at.X(kRightStart), RollGeometry(kArea, song_, meters_, RollFrame{}).X(kRightStart));
}

TEST_F(RollPaintTest, APlayedNoteHasItsTickOnTheSideItCameAndAMissedNoteTurnsGrey) {
    SoloResult early;
    early.right = true;
    early.played = true;
    early.note = kRightPitch;
    early.noteTick = kRightStart;
    early.keyTick = kRightStart - 96;
    early.offsetNs = -100'000'000;
    marks_.Apply(song_, early);
    SoloResult missed;
    missed.note = kLeftPitch;
    missed.noteTick = kLeftStart;
    marks_.Apply(song_, missed);
    frame_.position = kRightStart;
    frame_.nextRight = frame_.nextLeft = UINT32_MAX;
    const QImage image = Draw();
    const RollGeometry at = At();
    // Above the note's row, where only the tick reaches.
    const int above = int(at.Y(kRightPitch) - at.RowHeight() / 4);
    EXPECT_TRUE(Near(image, at.X(kRightStart - 96), above, RollPainter::TickColour(-100'000'000)));
    EXPECT_FALSE(Near(image, at.X(kRightStart + 96), above, RollPainter::TickColour(-100'000'000)));
    EXPECT_NE(RollPainter::TickColour(-100'000'000), RollPainter::TickColour(100'000'000));
    EXPECT_EQ(RollPainter::TickColour(20'000'000), RollPainter::TickColour(0));
    // A played note shows no bracket any more.
    EXPECT_FALSE(Near(image, at.X(kRightStart - kShift), RowMiddle(kRightPitch),
                      RollPainter::BracketColour()));
    EXPECT_EQ(Pixel(image, at.X(kLeftStart + 60), RowMiddle(kLeftPitch)),
              RollPainter::MissedColour());

    // Late: the tick on the right of the note's start.
    SoloResult late = early;
    late.keyTick = kRightStart + 96;
    late.offsetNs = 100'000'000;
    marks_.Apply(song_, late);
    const QImage after = Draw();
    EXPECT_TRUE(Near(after, at.X(kRightStart + 96), above, RollPainter::TickColour(100'000'000)));
    EXPECT_FALSE(Near(after, at.X(kRightStart - 96), above, RollPainter::TickColour(100'000'000)));
}

TEST_F(RollPaintTest, TheLoopsBarsAreShadedBehindTheNotes) {
    const RollGeometry at = At();
    const int empty = RowMiddle(62); // no note at this pitch
    EXPECT_NE(Pixel(Draw(), at.X(2500), empty), RollPainter::LoopColour());
    frame_.loopStart = 1920;
    frame_.loopEnd = 3840;
    const QImage image = Draw();
    EXPECT_EQ(Pixel(image, at.X(2500), empty), RollPainter::LoopColour());
    EXPECT_NE(Pixel(image, at.X(1900), empty), RollPainter::LoopColour());
    EXPECT_NE(Pixel(image, at.X(3860), empty), RollPainter::LoopColour());
    // The notes stay on top.
    EXPECT_EQ(Pixel(image, at.X(kRightStart + 120), RowMiddle(kRightPitch)),
              RollPainter::HandColour(RollPart::Right));
}

TEST(RollSongTest, NotesByStartWithTheirHandsAndEndsAndOneChannelSplitAtMiddleC) {
    const SongTrackList tracks = MakeTracks({
        // Struck again before its end: the first ends there. Never ended:
        // to the song's last event.
        {{0, 0x90, 70, 80, 0}, {100, 0x90, 70, 80, 0}, {100, 0x80, 70, 0, 0}, {0, 0x90, 50, 80, 0},
         {0, 0x95, 40, 80, 0}, {400, 0x85, 40, 0, 0}},
    });
    RollSong song;
    song.Load(tracks, 1, 1);
    const auto notes = song.Notes();
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[0].start, 0u);
    EXPECT_EQ(notes[0].end, 100u);
    EXPECT_EQ(notes[0].part, RollPart::Right);
    EXPECT_EQ(notes[1].end, 200u);
    EXPECT_EQ(notes[2].pitch, 40);
    EXPECT_EQ(notes[2].part, RollPart::Accompaniment);
    EXPECT_EQ(notes[3].pitch, 50);
    EXPECT_EQ(notes[3].part, RollPart::Left) << "below middle C on the shared channel";
    EXPECT_EQ(notes[3].end, 600u);
    EXPECT_EQ(song.Lowest(), 40);
    EXPECT_EQ(song.Highest(), 70);
    EXPECT_EQ(song.Longest(), 400u);
    EXPECT_EQ(song.Find(RollPart::Left, 200, 50), 3u);
    EXPECT_EQ(song.Find(RollPart::Right, 200, 50), RollSong::kNone);
    song.Load(tracks, 0, 6);
    EXPECT_EQ(song.Notes()[0].part, RollPart::Accompaniment);
    EXPECT_EQ(song.Notes()[2].part, RollPart::Left);
}

} // namespace
