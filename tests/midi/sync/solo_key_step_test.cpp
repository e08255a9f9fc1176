#include "clocked_solo_ports.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>
#include <vector>

using namespace platform;
namespace vm = platform::virtual_midi;

namespace {

void IgnoreTimer(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}

// A song of right-hand notes on the manual timer, with keys from a virtual
// input; keys that arrive between steps wake the clock's timer.
class SoloKeyStepTest : public ClockedSoloPorts {
protected:
    // Notes of channel 1 at the given ticks, each an eighth long.
    void Play(const std::vector<uint32_t>& ticks, uint16_t shift) {
        ASSERT_EQ(SoloSetup(out_, in_, shift, 1, 2), 1u);
        ASSERT_EQ(InPortStart(in_), 0u);
        SyncRewind(clock_);
        SyncArm(clock_);
        uint32_t last = 0;
        for (uint32_t tick : ticks) {
            ASSERT_EQ(OutPortPut(out_, {tick - last, 0x90, 64, 100, 0}), 0);
            ASSERT_EQ(OutPortPut(out_, {240, 0x80, 64, 0, 0}), 0);
            last = tick + 240;
        }
        SyncRun(clock_);
    }

    void Steps(unsigned count) {
        for (unsigned n = 0; n < count; ++n) (void)manual_timer::fireAll();
    }

    std::vector<uint32_t> NoteOns() {
        std::vector<uint32_t> notes;
        for (const vm::ReceivedMessage& message : vm::takeReceived(outDevice_))
            if ((message.shortMessage & 0xF0) == 0x90) notes.push_back(message.shortMessage);
        return notes;
    }
};

TEST_F(SoloKeyStepTest, AKeyBetweenStepsIsAnsweredBeforeTheNextStep) {
    Play({480}, 480);
    Steps(3);
    ASSERT_TRUE(vm::deliverShort(inDevice_, 0x503C90, 0));
    EXPECT_TRUE(NoteOns().empty()) << "nothing sounds before the clock's thread is woken";
    EXPECT_EQ(manual_timer::fireWakes(), 1u);
    EXPECT_EQ(NoteOns(), std::vector<uint32_t>{0x504090}) << "the key's velocity, the song's note";
    EXPECT_EQ(manual_timer::fireWakes(), 0u) << "one wake for one key";
    Steps(1);
    EXPECT_TRUE(NoteOns().empty()) << "the next step finds the key answered";
}

// With no time shift a note can be played only at its own tick. A key that
// arrives there, after the last step but before the next, plays it: the
// window is judged when the key arrived, not where the last step left it.
TEST_F(SoloKeyStepTest, TheWindowIsJudgedWhenTheKeyArrived) {
    Play({52}, 0);
    Steps(5); // song position 48 at 50 ms
    const uint32_t later = timeSetEvent(1, 1, IgnoreTimer, 0, TIME_PERIODIC);
    while (timeGetTimeNs() < 55'000'000) (void)manual_timer::fire(later); // tick 52.8
    ASSERT_TRUE(vm::deliverShort(inDevice_, 0x503C90, 0));
    (void)manual_timer::fireWakes();
    EXPECT_EQ(NoteOns(), std::vector<uint32_t>{0x504090});
    (void)timeKillEvent(later);
}

TEST_F(SoloKeyStepTest, AKeyBeforeTheWindowOpensSoundsNothing) {
    Play({960}, 240);
    Steps(3);
    ASSERT_TRUE(vm::deliverShort(inDevice_, 0x503C90, 0));
    (void)manual_timer::fireWakes();
    EXPECT_TRUE(NoteOns().empty());
}

TEST_F(SoloKeyStepTest, AStoppedClockAnswersNoKey) {
    Play({0}, 480);
    SyncStop(clock_);
    (void)vm::takeReceived(outDevice_);
    (void)vm::deliverShort(inDevice_, 0x503C90, 0);
    (void)manual_timer::fireWakes();
    EXPECT_TRUE(NoteOns().empty());
}

} // namespace
