#pragma once

#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

// A clock on the manual timer with an output port and an input port on it,
// each around a virtual device: the solo engine as the clock steps it, with
// keys that arrive between steps.
class ClockedSoloPorts : public testing::Test {
protected:
    static constexpr uint32_t kPeriodMs = 10;

    void SetUp() override {
        platform::virtual_midi::useOnlyVirtualDevices();
        platform::manual_timer::enable(true);
        (void)OutPortRegisterClass();
        (void)InPortRegisterClass();
        outDevice_ = platform::virtual_midi::createOutput("solo out");
        inDevice_ = platform::virtual_midi::createInput("solo in");
        clock_ = SyncCreate(0, nullptr, kSyncInternal, kPeriodMs);
        ASSERT_FALSE(MidiHandleIsError(clock_));
        out_ = OutPortOpen(nullptr, uint16_t(outDevice_), clock_, 0x33320);
        in_ = InPortOpen(nullptr, uint16_t(inDevice_), 0, 0x3320);
        ASSERT_FALSE(MidiHandleIsError(out_) || MidiHandleIsError(in_));
    }

    void TearDown() override {
        SyncStop(clock_);
        (void)InPortClose(in_);
        (void)OutPortClose(out_);
        (void)SyncDestroy(clock_);
        platform::virtual_midi::waitIdle();
        (void)platform::PumpMessages();
        platform::virtual_midi::removeAll();
        platform::manual_timer::enable(false);
    }

    uint32_t outDevice_ = 0;
    uint32_t inDevice_ = 0;
    MidiHandle clock_ = 0;
    MidiHandle out_ = 0;
    MidiHandle in_ = 0;
};
