#pragma once

#include "midi/file/midi_event.h"
#include "midi/handle.h"
#include "platform/midi/midi_service.h"
#include "platform/window/window.h"

#include <atomic>
#include <cstdint>
#include <string>

struct SyncClock;
struct SoloState;

inline constexpr uint32_t kPortSysexCountMask = 0xFF;     // bits 0..7
inline constexpr uint32_t kPortUseSysexBuffers = 0x10000; // bit 16
inline constexpr uint32_t kPortRealTime = 0x20000;      // bit 17: clock, start, stop / linked input
inline constexpr uint32_t kPortKeptFlags = 0xFFFFF;     // a port keeps the low 20 bits
inline constexpr uint32_t kOutPortBusy = 0x200000;      // bit 21
inline constexpr uint32_t kOutPortNoSysexFilter = 0x80; // drops status 0xF0

// One MIDI output device with its queue of timed events, its system-exclusive
// buffers and the table of sounding notes. Three threads meet here: the
// user-interface thread (open, put, reset, close, hidden window), the clock's
// timer thread (drains the queue) and the device callback thread (returned
// buffers, close notice). Fields two threads change are atomic.
struct OutPort {
    platform::HWND ownerWindow = nullptr;
    platform::HMIDIOUT device = nullptr;
    // Cleared by the clock's destruction on the user-interface thread while
    // the device callback may be reading it.
    std::atomic<SyncClock*> clock{nullptr};
    uint16_t deviceNumber = 0;
    std::atomic<uint32_t> flags{0};
    platform::HWND hiddenWindow = nullptr;
    uint16_t bufferSize = 0;
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;
    MidiEvent* queue = nullptr; // queueSize + 1 slots
    uint16_t queueSize = 0;
    std::atomic<uint16_t> fillCount{0};
    // Set by the queue's producer while it holds events it has not queued
    // yet (a refill is still due): an empty queue is then not the song's end.
    // Stored after the puts it follows, loaded by the step before the fill count.
    std::atomic<bool> sourcePending{false};
    // Loop ends the steps have taken from the queue, for the producer, which
    // queues no further than one pass beyond the last one taken.
    std::atomic<uint32_t> loopEndsTaken{0};
    uint16_t noteTable[128] = {};
    platform::MIDIHDR** bufferList = nullptr; // ends at the first null entry
    uint16_t currentBuffer = 0;
    std::atomic<int16_t> credit{0};
    int16_t creditLimit = 0;
    uint32_t lastTakenTime = 0;
    uint32_t filter = 0;
    SoloState* solo = nullptr;
    // Set by OutPortClose: long messages still posted to the hidden window are
    // no longer sent, and the record waits for the device's close notice.
    bool closing = false;
    // Raised by a returning buffer while it reaches the clock, so that the
    // clock's destruction can wait until none still does.
    std::atomic<uint16_t> buffersComingBack{0};
    // What must reach the user-interface thread however full the message
    // queue is: the device's close notice (to the hidden window), the request
    // for a refill (to the owner) and the hand-over of each system-exclusive
    // buffer (to the hidden window), one notice per listed buffer.
    platform::PostedNotice closeNotice;
    platform::PostedNotice refillNotice;
    platform::PostedNotice* sysexNotices = nullptr;
};

[[nodiscard]] uint32_t OutPortDeviceName(uint16_t device, char name[32]);
[[nodiscard]] MidiHandle OutPortOpen(platform::HWND owner, uint16_t device, MidiHandle clock,
                                     uint32_t portFlags);
int16_t OutPortPut(MidiHandle port, MidiEvent event);
// The producer holds events it has not queued yet, or holds none any more.
void OutPortSetSourcePending(MidiHandle port, bool pending);
int16_t OutPortReset(MidiHandle port);
int16_t OutPortClose(MidiHandle port);
// Empties the queue of the events no step has taken yet, while the clock
// runs: the song time of the last one taken, and where the song stands. False
// for a port linked to no clock. User-interface thread.
[[nodiscard]] bool OutPortDropQueued(MidiHandle port, uint32_t& lastTaken, uint32_t& position);
void OutPortTrackNote(MidiHandle port, uint32_t shortMessage);
void OutPortAddSysexByte(MidiHandle port, MidiEvent event);
void OutPortPostUserEvent(platform::HWND window, MidiEvent event);
// The port's device has gone for good (platform::midiOutIsLost): nothing sent
// reaches anyone. User-interface thread.
[[nodiscard]] bool OutPortDeviceLost(MidiHandle port);
// Why, in the user's words, when the device can tell; empty otherwise.
[[nodiscard]] std::string OutPortLossReason(MidiHandle port);
// Linked to a clock that is stopped: no step takes from the queue until the
// clock starts again.
[[nodiscard]] bool OutPortClockStopped(MidiHandle port);

// The queue's consumer, run for a linked port by the clock step on the timer
// thread: takes every event due at the clock's song position, in queue order.
void OutPortDrain(OutPort* port, SyncClock* clock);

// The clock is being destroyed: the port behaves as unlinked from now on, and
// this returns once no buffer coming back from the device on the callback
// thread can still reach the clock. User-interface thread only.
void OutPortForgetClock(OutPort* port);

// The window procedure of the "TorvelOutClass" hidden windows; the application
// registers the class once at start-up (false when it is registered already).
bool OutPortRegisterClass();
platform::LRESULT OutPortWindowProc(platform::HWND window, platform::UINT message,
                                    platform::WPARAM wParam, platform::LPARAM lParam);
