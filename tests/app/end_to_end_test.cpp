// The program as a performer uses it: the window, the demo song, Start, keys
// on the input, and the song to its end, with the posted messages delivered
// by Qt's event loop.

#include "app/resources.h"
#include "app_fixture.h"
#include "platform/timer/manual_timer.h"

using namespace platform;

namespace {

constexpr uint8_t kRightVelocity = 0x41;
constexpr uint8_t kLeftVelocity = 0x33;

} // namespace

TEST_F(AppTest, EndToEndAPerformanceOfTheDemoSong) {
    AddDevices({"Synth"}, {"Keyboard"});
    ASSERT_TRUE(Launch(DemoSong()));
    Frame()->SendCommand(ID_PLAY_START);
    ASSERT_TRUE(Player().IsStarted());

    std::vector<virtual_midi::ReceivedMessage> received;
    unsigned step = 0;
    for (; Player().IsStarted() && step < 20000; ++step) {
        // Both hands every 24 steps, released 12 steps later.
        const uint32_t ms = step * CMainFrame::kClockPeriodMs;
        if (step % 24 == 0) {
            (void)virtual_midi::deliverShort(inputs_[0], 0x90 | 64 << 8 | kRightVelocity << 16, ms);
            (void)virtual_midi::deliverShort(inputs_[0], 0x90 | 48 << 8 | kLeftVelocity << 16, ms);
        } else if (step % 24 == 12) {
            (void)virtual_midi::deliverShort(inputs_[0], 0x80 | 64 << 8, ms);
            (void)virtual_midi::deliverShort(inputs_[0], 0x80 | 48 << 8, ms);
        }
        (void)manual_timer::fireAll();
        SettleThroughEventLoop();
        auto more = virtual_midi::takeReceived(outputs_[0]);
        received.insert(received.end(), more.begin(), more.end());
    }
    EXPECT_FALSE(Player().IsStarted()) << "the song did not end in " << step << " steps";
    unsigned right = 0;
    unsigned left = 0;
    for (const NoteOn& note : NoteOns(received)) {
        if (note.status == 0x90) {
            EXPECT_EQ(note.velocity, kRightVelocity);
            ++right;
        } else if (note.status == 0x91) {
            EXPECT_EQ(note.velocity, kLeftVelocity);
            ++left;
        }
    }
    EXPECT_GT(right, 10u);
    EXPECT_GT(left, 10u);
    EXPECT_TRUE(Contains(received, 0xFC));
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
    EXPECT_FALSE(IsEnabled(ID_PLAY_STOP));
}
