/*
 * Sets up a clock with output ports on virtual MIDI devices, in two ways. ClockTest moves time by
 * hand: a step fires the manual timer, waits until the virtual devices are idle and then pumps
 * messages, which the recorder window's procedure appends to one log. LiveClock lets the real
 * timer run the steps and has no window, so nothing of its clock or port reaches that log.
 */
#include "clock_fixture.h"

#include "midi/in/in_port.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"

#include <algorithm>

using namespace platform;

namespace {

constexpr const char* kRecorderClass = "ClockTestRecorder";

// One log serves the whole program, because the window procedure has no way to the fixture; SetUp
// and TearDown clear it so that no test sees another's messages.
std::vector<Posted>& Log() {
    static std::vector<Posted> log;
    return log;
}

LRESULT Record(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    Log().push_back({message, wParam, lParam});
    return 0;
}

void RegisterRecorder() {
    // A static initializer runs once, so later tests reuse the class; registering the same name
    // twice would fail.
    static const bool registered = [] {
        WNDCLASSA windowClass;
        windowClass.windowProc = Record;
        windowClass.className = kRecorderClass;
        return RegisterClassA(&windowClass) != 0;
    }();
    ASSERT_TRUE(registered);
}

} // namespace

void ClockTest::SetUp() {
    virtual_midi::useOnlyVirtualDevices();
    manual_timer::enable(true);
    RegisterRecorder();
    // The ports' hidden windows; registered already when another test did it.
    (void)OutPortRegisterClass();
    (void)InPortRegisterClass();
    window_ =
        CreateWindowExA(0, kRecorderClass, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    clock_ = SyncCreate(0, window_, kSyncInternal, 10);
    ASSERT_FALSE(MidiHandleIsError(clock_));
    Log().clear();
}

void ClockTest::TearDown() {
    for (OutPort* port : ports_) (void)OutPortClose(MidiHandleOf(port));
    (void)SyncDestroy(clock_);
    // The ports' records go once their devices' close notices are handled,
    // which must happen before the test ends: a notice still on its way when
    // the program exits would meet the message queue being torn down.
    for (int round = 0; round < 100; ++round) {
        virtual_midi::waitIdle();
        // A round that handled no message ends the loop; the limit of 100 keeps steady posting
        // from hanging the test.
        if (PumpMessages() == 0) break;
    }
    DestroyWindow(window_);
    virtual_midi::removeAll();
    Log().clear();
}

OutPort* ClockTest::OpenPort(uint32_t flags) {
    const uint32_t device =
        virtual_midi::createOutput("clock test " + std::to_string(ports_.size()));
    const MidiHandle port = OutPortOpen(window_, uint16_t(device), clock_, flags);
    EXPECT_FALSE(MidiHandleIsError(port));
    // TearDown closes whatever is listed here, so a test that closes a port itself must take it
    // out of ports_ first.
    ports_.push_back(MidiRecordOf<OutPort>(port));
    (void)PumpMessages();
    // Drops the messages of the opening, along with anything recorded before it, so open ports
    // before the part whose messages are to be counted.
    Log().clear();
    return ports_.back();
}

void ClockTest::Put(OutPort* port, const std::vector<MidiEvent>& events) {
    for (const MidiEvent& event : events) ASSERT_EQ(OutPortPut(MidiHandleOf(port), event), 0);
}

uint32_t ClockTest::Steps(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        (void)manual_timer::fireAll();
        virtual_midi::waitIdle();
        (void)PumpMessages();
    }
    return Clock().songPosition;
}

std::vector<uint32_t> ClockTest::Sent(const OutPort* port) {
    std::vector<uint32_t> messages;
    for (const auto& received : virtual_midi::takeReceived(port->deviceNumber)) {
        // Long messages are taken from the device too but not returned, so a later call will not
        // find them either.
        if (!received.isLong) messages.push_back(received.shortMessage);
    }
    return messages;
}

std::vector<Posted> ClockTest::TakePosted() {
    (void)PumpMessages();
    return std::exchange(Log(), {});
}

// Leaves the log as it is, so a second count includes the first one's messages; TakePosted empties
// it.
unsigned ClockTest::CountPosted(UINT message) {
    (void)PumpMessages();
    return unsigned(std::count_if(Log().begin(), Log().end(),
                                  [message](const Posted& p) { return p.message == message; }));
}

MidiEvent Note(uint32_t delta, uint8_t status, uint8_t note, uint8_t velocity) {
    return MidiEvent{delta, status, note, velocity, 0};
}

MidiEvent Tempo(uint32_t delta, uint32_t microsecondsPerQuarter) {
    return MidiEvent{delta, 0, uint8_t(microsecondsPerQuarter >> 16),
                     uint8_t(microsecondsPerQuarter >> 8), uint8_t(microsecondsPerQuarter)};
}

LiveClock::LiveClock(uint32_t outFlags) {
    // ClockTest turns the manual timer on and does not turn it off again, so this has to.
    manual_timer::enable(false);
    virtual_midi::useOnlyVirtualDevices();
    (void)OutPortRegisterClass();
    (void)InPortRegisterClass();
    outDevice = virtual_midi::createOutput("live clock out");
    clock = SyncCreate(0, nullptr, kSyncInternal, 1);
    EXPECT_FALSE(MidiHandleIsError(clock));
    out = OutPortOpen(nullptr, uint16_t(outDevice), clock, outFlags);
    EXPECT_FALSE(MidiHandleIsError(out));
}

LiveClock::~LiveClock() {
    // Stopped first, so that the clock is not running while its port is closed.
    SyncStop(clock);
    (void)OutPortClose(out);
    (void)SyncDestroy(clock);
    virtual_midi::waitIdle();
    (void)PumpMessages();
    virtual_midi::removeAll();
}
