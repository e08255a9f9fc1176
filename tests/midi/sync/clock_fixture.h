#pragma once

#include "midi/file/midi_event.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>
#include <vector>

struct Posted {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

// A clock on the manual timer whose notifications, and those of its ports,
// go to one recording window.
class ClockTest : public testing::Test {
protected:
    static constexpr uint32_t kAppOutFlags = 0x33320;

    void SetUp() override;
    void TearDown() override;

    // A port on a fresh virtual output, linked to the clock.
    OutPort* OpenPort(uint32_t flags = kAppOutFlags);
    void Put(OutPort* port, const std::vector<MidiEvent>& events);
    // Fires the clock's timer once per step, handling posted messages after
    // each; returns the song position after the last.
    uint32_t Steps(unsigned count);
    // Short messages the port's device received since the last call, as
    // packed words.
    std::vector<uint32_t> Sent(const OutPort* port);
    std::vector<Posted> TakePosted();
    unsigned CountPosted(platform::UINT message);

    SyncClock& Clock() { return *MidiRecordOf<SyncClock>(clock_); }

    MidiHandle clock_ = 0;
    platform::HWND window_ = nullptr;
    std::vector<OutPort*> ports_;
};

MidiEvent Note(uint32_t delta, uint8_t status, uint8_t note, uint8_t velocity = 100);
MidiEvent Tempo(uint32_t delta, uint32_t microsecondsPerQuarter);

// A clock on the real timer at 1 ms a step with one output port on a virtual
// device, for tests whose steps run on the timer thread while the test's
// threads read and write. Stopped and taken down, with every close notice
// handled, when it goes.
struct LiveClock {
    explicit LiveClock(uint32_t outFlags);
    ~LiveClock();
    LiveClock(const LiveClock&) = delete;
    LiveClock& operator=(const LiveClock&) = delete;

    uint32_t outDevice = 0;
    MidiHandle clock = 0;
    MidiHandle out = 0;
};
