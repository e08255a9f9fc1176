#include "clock_fixture.h"
#include "midi/in/in_port.h"
#include "midi/sync/solo_state.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

namespace vm = platform::virtual_midi;
using namespace std::chrono_literals;

// A step that stops inside a send to an output, as one stopped by a debugger
// or a suspended machine would, and is let go only after longer than any
// step should take. AddressSanitizer reports whatever is freed under it.
class HeldStepTest : public ClockTest {
protected:
    void TearDown() override {
        if (releaser_.joinable()) releaser_.join();
        if (stepper_.joinable()) stepper_.join();
        ClockTest::TearDown();
    }

    // Runs one step on a thread of its own until it is held inside a send to
    // the output, then `change` on this thread while the step is let go after
    // a second and a half; true when `change` returned only after that.
    bool WaitsForTheHeldStep(uint32_t output, const std::function<void()>& change) {
        vm::holdSends(output, true);
        stepper_ = std::thread([] { (void)platform::manual_timer::fireAll(); });
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (vm::heldSenders(output) == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        EXPECT_EQ(vm::heldSenders(output), 1u) << "the step never reached the output";
        std::atomic<bool> released{false};
        releaser_ = std::thread([output, &released] {
            std::this_thread::sleep_for(1500ms);
            released = true;
            vm::holdSends(output, false);
        });
        change();
        const bool waited = released.load();
        releaser_.join();
        stepper_.join();
        return waited;
    }

    std::thread stepper_;
    std::thread releaser_;
};

TEST_F(HeldStepTest, LinkingAndUnlinkingWaitForAStepHeldPastAnyLimit) {
    OutPort* held = OpenPort(kAppOutFlags & ~kPortRealTime);
    OutPort* leaving = OpenPort();
    SyncStart(clock_);
    Put(held, {Note(0, 0x92, 60)});
    EXPECT_TRUE(WaitsForTheHeldStep(held->deviceNumber, [this] { (void)OpenPort(); }))
        << "the array the step walked was freed under it";
    Put(held, {Note(0, 0x92, 62)});
    EXPECT_TRUE(WaitsForTheHeldStep(held->deviceNumber, [this, leaving] {
        ports_.erase(std::find(ports_.begin(), ports_.end(), leaving));
        (void)OutPortClose(MidiHandleOf(leaving));
    })) << "the array the step walked was freed under it";
    EXPECT_EQ(Sent(held), (std::vector<uint32_t>{0x643C92, 0x643E92}));
}

// The device menu resets the output while the clock plays: a step held in
// the middle of its drain must not sound a note after the reset's silence.
TEST_F(HeldStepTest, ResetWaitsForAStepHeldInItsDrain) {
    OutPort* port = OpenPort(kAppOutFlags & ~kPortRealTime);
    Put(port, {Note(0, 0x92, 60), Note(0, 0x92, 62), Note(0, 0x92, 64)});
    SyncStart(clock_);
    EXPECT_TRUE(WaitsForTheHeldStep(port->deviceNumber, [port] {
        EXPECT_EQ(OutPortReset(MidiHandleOf(port)), 0);
    })) << "reset while the step still drained the queue";
    std::vector<uint32_t> expected{0x643C92, 0x643E92, 0x644092, 0x3C92, 0x3E92, 0x4092};
    for (uint32_t channel = 0; channel < 16; ++channel) expected.push_back(0x7BB0 | channel);
    EXPECT_EQ(Sent(port), expected);
}

TEST_F(HeldStepTest, HandingTheInputOverWaitsForAStepHeldPastAnyLimit) {
    OutPort* port = OpenPort(kAppOutFlags & ~kPortRealTime);
    const uint32_t keys = vm::createInput("held step keys");
    const MidiHandle input = InPortOpen(window_, uint16_t(keys), 0, 0x3320);
    ASSERT_FALSE(MidiHandleIsError(input));
    ASSERT_EQ(InPortStart(input), 0u);
    ASSERT_EQ(SoloSetup(MidiHandleOf(port), input, 480, 1, 2), 1u);
    Put(port, {Note(0, 0x90, 64), Note(1000, 0x80, 64, 0)});
    SyncStart(clock_);
    // The step answers the key with a note-on, and is held there while it
    // still reads the input's queue.
    ASSERT_TRUE(vm::deliverShort(keys, 0x643C90, 0));
    EXPECT_TRUE(WaitsForTheHeldStep(port->deviceNumber, [&] {
        SoloSetInputPort(MidiHandleOf(port), 0);
        (void)InPortClose(input);
        vm::waitIdle();
        (void)TakePosted(); // the close completes and the record is released
    })) << "the input was handed over while the step still read it";
    EXPECT_EQ(Sent(port), std::vector<uint32_t>{0x644090}); // the song's note 64
}

} // namespace
