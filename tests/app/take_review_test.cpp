// A take played in the window with keys at known offsets from their notes,
// on the manual timer: the review's figures, its menu item and dialog, and
// the roll's marks.

#include "app/notes_ahead_roll.h"
#include "app/resources.h"
#include "app/take_review_dlg.h"
#include "app_fixture.h"
#include "platform/timer/manual_timer.h"

#include <gtest/gtest.h>

namespace vm = platform::virtual_midi;

namespace {

constexpr uint32_t kRightKey = 0x503C90;
constexpr uint32_t kLeftKey = 0x503090;

Bytes Event(uint32_t delta, uint8_t status, uint8_t note, uint8_t velocity) {
    Bytes event;
    if (delta >= 128) event.push_back(uint8_t(0x80 | delta >> 7));
    event.push_back(uint8_t(delta & 0x7F));
    event.insert(event.end(), {status, note, velocity});
    return event;
}

// At 120 a minute and 480 ticks a quarter, a beat is 50 steps of 10 ms: the
// right hand's note on every beat from the first (step 50), the left hand's
// between them (from step 25).
Bytes TwoHands() {
    Bytes right, left;
    for (int beat = 0; beat < 4; ++beat) {
        right = right + Event(beat == 0 ? 480 : 240, 0x90, 64, 90) + Event(240, 0x80, 64, 0);
        left = left + Event(beat == 0 ? 240 : 360, 0x91, 48, 90) + Event(120, 0x81, 48, 0);
    }
    const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
    return Smf({right + end, left + end}, 1, 480);
}

} // namespace

TEST_F(AppTest, KeysAtKnownOffsetsGiveTheTakesReviewAndTheRollsMarks) {
    AddDevices({"Out A"}, {"In A"});
    const TempFile song(TwoHands());
    ASSERT_TRUE(Launch(PathOf(song)));
    Command(ID_PLAY_START);
    ASSERT_TRUE(Player().IsStarted());
    EXPECT_FALSE(IsEnabled(ID_PLAY_TAKE_REVIEW));
    // Right: 50 ms after each note (steps 55, 105, ...); left: 30 ms before
    // the first three (steps 22, 72, 122), the fourth never played.
    for (unsigned step = 1; step <= 240; ++step) {
        Step();
        const bool right = step % 50 == 5 && step > 50;
        const bool left = step % 50 == 22 && step < 150;
        if (right || left) {
            ASSERT_TRUE(vm::deliverShort(inputs_[0], right ? kRightKey : kLeftKey, 0));
            (void)platform::manual_timer::fireWakes();
            Settle();
        }
    }
    View()->Roll()->Advance();
    Command(ID_PLAY_STOP);
    EXPECT_TRUE(IsEnabled(ID_PLAY_TAKE_REVIEW));

    const TakeReview review = View()->LastTakeReview();
    EXPECT_EQ(review.right.played, 4u);
    EXPECT_EQ(review.right.missed, 0u);
    EXPECT_NEAR(review.right.medianMs, 50, 10) << "within a step";
    EXPECT_NEAR(review.right.within90Ms, 50, 10);
    EXPECT_EQ(review.left.played, 3u);
    EXPECT_EQ(review.left.missed, 1u);
    EXPECT_NEAR(review.left.medianMs, -30, 10);
    ASSERT_EQ(review.right.points.size(), 4u);
    EXPECT_DOUBLE_EQ(review.right.points[0].songSeconds, 0.5);
    // The shift, 100 % of a quarter, is 500 ms at 120 a minute.
    EXPECT_DOUBLE_EQ(review.right.points[0].limitMs, 500);

    const CTakeReviewDlg dialog(Frame(), review);
    EXPECT_EQ(dialog.HandText(true),
              QString::fromStdString(HandReviewLine("Right", review.right)));
    EXPECT_TRUE(dialog.HandText(false).startsWith(QStringLiteral("Left hand: 3 played, 1 missed")));

    // The roll keeps the take's marks once it has stopped: the first right
    // note played late, the last left one missed.
    const RollSong& notes = View()->Roll()->Song();
    const RollMarks& marks = View()->Roll()->Marks();
    const size_t firstRight = notes.Find(RollPart::Right, 480, 64);
    const size_t lastLeft = notes.Find(RollPart::Left, 1680, 48);
    ASSERT_NE(firstRight, RollSong::kNone);
    ASSERT_NE(lastLeft, RollSong::kNone);
    EXPECT_EQ(marks.At(firstRight).state, RollMark::State::Played);
    EXPECT_NEAR(double(marks.At(firstRight).offsetNs) / 1e6, 50, 10);
    EXPECT_GT(marks.At(firstRight).keyTick, 480u);
    EXPECT_EQ(marks.At(lastLeft).state, RollMark::State::Missed);

    // The next Start begins a new take with nothing to review yet.
    Command(ID_PLAY_START);
    EXPECT_TRUE(Player().TakeResults().empty());
}
