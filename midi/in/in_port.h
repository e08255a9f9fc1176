#pragma once

#include "midi/file/midi_event.h"
#include "midi/handle.h"
#include "platform/midi/midi_service.h"
#include "platform/mpsc_ring.h"
#include "platform/window/window.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct SyncClock;

inline constexpr uint32_t kInPortStarted = 0x100000; // bit 20

// What the input callback hands the queue (midi/in/in_port_queue.h).
enum class InPortEntryKind : uint8_t { ShortMessage, ReturnedBuffer };

struct InPortEntry {
    InPortEntryKind kind = InPortEntryKind::ShortMessage;
    uint32_t message = 0;
    uint32_t deviceMilliseconds = 0;
    platform::MIDIHDR* buffer = nullptr;
    int64_t arrivalNs = 0; // platform::midiInArrivalNs of a short message
};

// One MIDI input device: the callback thread time-stamps and queues what the
// performer plays; the solo engine reads the queue on the timer thread.
struct InPort {
    platform::HWND ownerWindow = nullptr;
    platform::HMIDIIN device = nullptr;
    uint16_t deviceNumber = 0;
    // Cleared by the clock's destruction while the callback may be reading it.
    std::atomic<SyncClock*> clock{nullptr};
    std::atomic<uint32_t> flags{0};
    platform::HWND notifyWindow = nullptr;
    uint16_t sysexBufferSize = 0;
    std::atomic<uint32_t> writeIndex{0};
    std::atomic<uint32_t> readIndex{0};
    uint16_t queueSize = 0;
    MidiEvent* queue = nullptr; // queueSize + 1 slots
    // When the message in the queue's slot of the same index arrived, on
    // platform::timeGetTimeNs' clock: a key is answered at its own time.
    std::unique_ptr<int64_t[]> arrivals;
    // The timer of the clock whose solo engine reads this queue, or 0: a key
    // wakes it at once instead of waiting for its next period.
    std::atomic<uint32_t> wakeTimer{0};
    uint32_t lastTime = 0;
    platform::MIDIHDR** returnedBuffers = nullptr;
    uint16_t sysexBufferCount = 0;
    uint16_t ringWriteIndex = 0;
    uint16_t ringReadIndex = 0;
    // Set on the user-interface thread, read by the input callback.
    std::atomic<uint32_t> filter{0};
    std::atomic<uint16_t> returnedCount{0};
    // Raised by the callback while it may use the clock, so that the clock's
    // destruction can wait until it no longer does.
    std::atomic<uint16_t> callbacksAtClock{0};
    // The device's close notice to the notification window, which must arrive
    // however full the message queue is.
    platform::PostedNotice closeNotice;
    // Entries the callback left while the clock's recording had the turn
    // (in_port_queue.h).
    platform::MpscRing<InPortEntry, 512> pendingEntries;
    std::atomic<bool> writing{false};
};

[[nodiscard]] uint32_t InPortDeviceName(uint16_t device, char name[32]);
[[nodiscard]] MidiHandle InPortOpen(platform::HWND owner, uint16_t device, MidiHandle clock,
                                    uint32_t portFlags);
uint32_t InPortStart(MidiHandle port);
uint32_t InPortStop(MidiHandle port);
uint32_t InPortClose(MidiHandle port);
uint32_t InPortGetFilter(MidiHandle port);
void InPortSetFilter(MidiHandle port, uint32_t mask);

// The clock is being destroyed: the port stamps in device time from now on,
// and this returns once no callback still uses the clock. User-interface
// thread only.
void InPortForgetClock(InPort* port);

// The window procedure of the "TorvelInClass" notification windows; the
// application registers the class once at start-up (false when it is
// registered already).
bool InPortRegisterClass();
platform::LRESULT InPortWindowProc(platform::HWND window, platform::UINT message,
                                   platform::WPARAM wParam, platform::LPARAM lParam);
