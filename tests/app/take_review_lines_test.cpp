/*
 * Feeds hand-made solo results to ReviewTake and checks the figures per hand, then the lines
 * printed from them. The helpers build played and missed results and catch the printed output in
 * memory. The fixture's tempo map turns ticks into time: 480 ticks last 500 ms. Expected values
 * are worked out by hand from the offsets given.
 */
#include "app/take_review.h"
#include "tests/midi/song/song_tracks.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

SoloResult Played(bool right, uint32_t tick, double offsetMs) {
    SoloResult result;
    result.right = right;
    result.played = true;
    result.noteTick = tick;
    result.keyTick = tick;
    // Milliseconds to nanoseconds: -20 becomes -20,000,000, the minus sign meaning early.
    result.offsetNs = int64_t(offsetMs * 1e6);
    return result;
}

SoloResult Missed(bool right, uint32_t tick) {
    SoloResult result;
    result.right = right;
    result.noteTick = tick;
    return result;
}

std::string Printed(const TakeReview& review) {
    char text[512] = {};
    // The stream gets one byte less than the zeroed buffer, so the text stays terminated even when
    // full; fclose flushes it, so the text is read only after that.
    std::FILE* out = fmemopen(text, sizeof text - 1, "w");
    PrintTakeReview(out, review);
    std::fclose(out);
    return text;
}

class TakeReviewTest : public testing::Test {
protected:
    // 120 a minute throughout, 480 ticks a quarter.
    const SongTrackList tracks_ = MakeTracks({{{0, 0x90, 60, 100, 0}, {9600, 0x80, 60, 0, 0}}});
    const SongTempoMap times_{tracks_, 480};
};

TEST_F(TakeReviewTest, MedianAndTheDistanceNinetyPercentOfTheKeysKeptPerHand) {
    std::vector<SoloResult> take;
    // Right: ten keys, nine 10 to 40 ms late and one 200 ms early.
    for (int i = 0; i < 9; ++i) take.push_back(Played(true, uint32_t(480 * i), 10 + (i % 4) * 10));
    take.push_back(Played(true, 4800, -200));
    // Left: two keys (an even count: the median between them), one missed,
    // one whose time is not known (an external clock): played, not timed.
    take.push_back(Played(false, 240, -20));
    take.push_back(Missed(false, 720));
    take.push_back(Played(false, 1200, -40));
    SoloResult untimed = Played(false, 1680, 0);
    untimed.offsetNs = kSoloNoOffset;
    take.push_back(untimed);

    // A shift of 240 ticks, with the song at 50 % of its tempo.
    const TakeReview review = ReviewTake(take, times_, 240, 50);
    EXPECT_EQ(review.right.played, 10u);
    EXPECT_EQ(review.right.missed, 0u);
    EXPECT_EQ(review.right.timed, 10u);
    // Sorted, the offsets are -200, 10, 10, 10, 20, 20, 30, 30, 40, 40: the middle two are both
    // 20. By distance from the note, nine of the ten lie within 40.
    EXPECT_DOUBLE_EQ(review.right.medianMs, 20);
    EXPECT_DOUBLE_EQ(review.right.within90Ms, 40) << "the early outlier is the tenth tenth";
    EXPECT_EQ(review.left.played, 3u);
    EXPECT_EQ(review.left.missed, 1u);
    EXPECT_EQ(review.left.timed, 2u);
    EXPECT_DOUBLE_EQ(review.left.medianMs, -30);
    ASSERT_EQ(review.left.points.size(), 2u);
    // Tick 1200 at 960 ticks a second: song time, which the halved tempo leaves alone.
    EXPECT_DOUBLE_EQ(review.left.points[1].songSeconds, 1.25);
    // Half a quarter (250 ms) at half the tempo lasts twice as long.
    EXPECT_DOUBLE_EQ(review.left.points[1].limitMs, 500);

    EXPECT_EQ(Printed(review),
              "Right hand: 10 played, 0 missed, median +20 ms (late), 90 % within 40 ms\n"
              "Left hand: 3 played, 1 missed, median -30 ms (early), 90 % within 40 ms\n");
}

// Misses alone are counted, yet the printed review stays empty; the single hand's line still gives
// them, without median or distance.
TEST_F(TakeReviewTest, ATakeWithoutAPlayedNotePrintsNothing) {
    EXPECT_EQ(Printed(ReviewTake({}, times_, 240, 100)), "");
    const std::vector<SoloResult> missedOnly = {Missed(true, 0), Missed(false, 480)};
    const TakeReview review = ReviewTake(missedOnly, times_, 240, 100);
    EXPECT_EQ(review.right.missed, 1u);
    EXPECT_FALSE(review.AnyPlayed());
    EXPECT_EQ(Printed(review), "");
    EXPECT_EQ(HandReviewLine("Left", review.left), "Left hand: 0 played, 1 missed");
}

} // namespace
