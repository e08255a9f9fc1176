#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/window/window.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace platform;
namespace vm = platform::virtual_midi;

namespace {

constexpr uint32_t kPress = 0x643C90;
constexpr uint32_t kRelease = 0x3C80;

bool ReceivedNoteOn(uint32_t device) {
    for (const vm::ReceivedMessage& message : vm::takeReceived(device)) {
        if ((message.shortMessage & 0xFF) == 0x90) return true;
    }
    return false;
}

// The real timer runs the steps while a second thread plays keys on the first
// input; the input is handed over to another one and the first is closed and
// released while the clock runs. Sanitizer builds catch any read of the
// released record.
TEST(SoloLive, InputHandedOverAndClosedWhileTheClockRuns) {
    vm::useOnlyVirtualDevices();
    (void)OutPortRegisterClass();
    (void)InPortRegisterClass();
    const uint32_t outDevice = vm::createOutput("live out");
    const uint32_t firstDevice = vm::createInput("live first");
    const uint32_t secondDevice = vm::createInput("live second");
    const MidiHandle clock = SyncCreate(0, nullptr, kSyncInternal, 1);
    ASSERT_FALSE(MidiHandleIsError(clock));
    const MidiHandle out = OutPortOpen(nullptr, uint16_t(outDevice), clock, 0x34320);
    const MidiHandle first = InPortOpen(nullptr, uint16_t(firstDevice), 0, 0x3320);
    const MidiHandle second = InPortOpen(nullptr, uint16_t(secondDevice), 0, 0x3320);
    ASSERT_FALSE(MidiHandleIsError(out) || MidiHandleIsError(first) || MidiHandleIsError(second));
    ASSERT_EQ(SoloSetup(out, first, 480, 1, 2), 1u);
    ASSERT_EQ(InPortStart(first), 0u);
    ASSERT_EQ(InPortStart(second), 0u);
    SyncRewind(clock);
    SyncArm(clock);
    // A right-hand note every 20 ticks for about ten seconds at 480 per quarter.
    for (uint32_t n = 0; n < 4000; ++n) {
        const uint8_t note = uint8_t(60 + n % 12);
        ASSERT_EQ(OutPortPut(out, {n == 0 ? 0u : 10u, 0x90, note, 100, 0}), 0);
        ASSERT_EQ(OutPortPut(out, {10, 0x80, note, 0, 0}), 0);
    }
    SyncRun(clock);

    std::atomic<bool> playing{true};
    std::thread performer([&] {
        while (playing.load()) {
            (void)vm::deliverShort(firstDevice, kPress, 0);
            (void)vm::deliverShort(firstDevice, kRelease, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(ReceivedNoteOn(outDevice));

    SoloSetInputPort(out, second);
    EXPECT_EQ(InPortClose(first), 1u);
    vm::waitIdle();
    (void)PumpMessages(); // the close completes and the record is released
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)vm::takeReceived(outDevice);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ReceivedNoteOn(outDevice)) << "keys on the closed input sound nothing";

    ASSERT_TRUE(vm::deliverShort(secondDevice, kPress, 0));
    bool answered = false;
    for (int wait = 0; wait < 200 && !answered; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        answered = ReceivedNoteOn(outDevice);
    }
    EXPECT_TRUE(answered) << "the second input plays";

    playing.store(false);
    performer.join();
    SyncStop(clock);
    (void)InPortClose(second);
    (void)OutPortClose(out);
    (void)SyncDestroy(clock);
    vm::waitIdle();
    (void)PumpMessages();
    vm::removeAll();
}

} // namespace
