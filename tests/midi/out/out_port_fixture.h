#pragma once

#include "midi/file/midi_event.h"
#include "midi/messages.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>
#include <vector>

struct PostedMessage {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    bool operator==(const PostedMessage&) const = default;
};

// Everything the owner window of a port is told, in order.
std::vector<PostedMessage>& OwnerMessages();

// Short messages a virtual output received, in order; long ones as their bytes.
std::vector<uint32_t> ShortMessagesOf(uint32_t device);
std::vector<std::vector<uint8_t>> LongMessagesOf(uint32_t device);

inline MidiEvent Event(uint32_t time, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0,
                       uint8_t data3 = 0) {
    return MidiEvent{time, status, data1, data2, data3};
}

// 0xF0, size - 2 data bytes counting up from first, 0xF7: one event per byte.
std::vector<MidiEvent> SysexMessage(uint32_t time, size_t size, uint8_t first = 0);

// A virtual output, an owner window and a clock record the test steps by hand.
class OutPortTest : public testing::Test {
protected:
    static constexpr uint32_t kAppFlags = 0x33320;

    void SetUp() override;
    void TearDown() override;

    OutPort* Open(uint32_t flags, bool linked);
    void Close(OutPort* port);
    // What a clock step does for its linked ports: drain every queue that
    // holds events at the given song position.
    void Step(uint32_t songPosition);
    // Delivers what was posted to windows, after the device's callbacks ran.
    void Pump();

    uint32_t device_ = 0;
    platform::HWND owner_ = nullptr;
    SyncClock clock_;
};
