#include "midi/in/in_port_callback.h"

#include "midi/messages.h"
#include "midi/out/out_port.h"
#include "midi/status_filter.h"
#include "midi/sync/sync_clock.h"
#include "platform/timer/timer.h"

#include <thread>

using namespace platform;

namespace {

constexpr uint8_t kTimingClock = 0xF8;
constexpr uint8_t kStart = 0xFA;
constexpr uint8_t kContinue = 0xFB;
constexpr uint8_t kStop = 0xFC;
constexpr uint8_t kSysexStart = 0xF0;
// Microseconds one byte takes on a MIDI cable.
constexpr uint64_t kByteMicroseconds = 320;

uint32_t SongTime(const SyncClock* clock) {
    return clock->songPosition;
}

// Ticks since the previous stamp; the clock's song time when the stamped
// event began is `begin`.
uint32_t StampSince(InPort* port, uint32_t begin) {
    const uint32_t stamp = begin - port->lastTime;
    port->lastTime = begin;
    return stamp;
}

// Real-time messages drive a linked clock that follows an external one;
// true when the message was taken for that.
bool DriveClock(InPort* port, uint8_t status) {
    SyncClock* clock = port->clock.load();
    if (!clock || (port->flags.load() & kPortRealTime) == 0) return false;
    if (clock->mode != kSyncExternal || (clock->flags.load() & kSyncStarted) == 0) return false;
    switch (status) {
    case kTimingClock:
        SyncExternalClock(MidiHandleOf(clock));
        return true;
    case kStart:
    case kContinue:
        clock->flags.fetch_or(kSyncRunning);
        return true;
    case kStop:
        clock->flags.fetch_and(uint16_t(~kSyncRunning));
        return true;
    default:
        return false;
    }
}

void Received(InPort* port, uint32_t message, uint32_t deviceMilliseconds) {
    const uint8_t status = message & 0xFF;
    if (StatusFiltered(port->filter.load(std::memory_order_relaxed), status)) return;
    if (DriveClock(port, status)) return;
    const SyncClock* clock = port->clock.load();
    const uint32_t stamp = clock ? StampSince(port, SongTime(clock)) : deviceMilliseconds;
    const uint32_t write = port->writeIndex.load(std::memory_order_relaxed);
    port->queue[write] = MidiEventFromMessage(stamp, message);
    port->writeIndex.store(write == port->queueSize ? 0 : write + 1, std::memory_order_release);
    (void)PostMessageA(port->ownerWindow, MM_MIM_DATA, 0, MidiHandleOf(port));
}

// A system-exclusive message is stamped with the time its first byte arrived:
// the transmission time of its bytes before the clock's present song time.
uint32_t SysexStamp(InPort* port, uint32_t bytes) {
    const SyncClock* clock = port->clock.load();
    if (!clock) return timeGetTime();
    const uint32_t tempo = clock->scaledTempo / 256;
    const uint32_t transmission =
        tempo ? uint32_t(uint64_t(clock->resolution) * bytes * kByteMicroseconds / tempo) : 0;
    return StampSince(port, SongTime(clock) - transmission);
}

void BufferReturned(InPort* port, MIDIHDR* header) {
    // Stamped before the count that hands the buffer to the reader is raised.
    if (header->bytesRecorded != 0) {
        header->user = header->data[0] == kSysexStart ? SysexStamp(port, header->bytesRecorded) : 0;
    }
    port->returnedBuffers[port->ringWriteIndex] = header;
    port->ringWriteIndex =
        port->ringWriteIndex + 1 == port->sysexBufferCount ? 0 : port->ringWriteIndex + 1;
    port->returnedCount.fetch_add(1);
    if (header->bytesRecorded == 0) return;
    (void)PostMessageA(port->ownerWindow, MM_MIM_DATA, 0, MidiHandleOf(port));
}

} // namespace

void InPortInputCallback(HMIDIIN, uint32_t message, uintptr_t instance, uintptr_t param1,
                         uintptr_t param2) {
    auto* port = reinterpret_cast<InPort*>(instance);
    if (!port->queue) return;
    switch (message) {
    case MIM_DATA:
        port->callbacksAtClock.fetch_add(1);
        Received(port, uint32_t(param1), uint32_t(param2));
        port->callbacksAtClock.fetch_sub(1);
        break;
    case MIM_LONGDATA:
    case MIM_LONGERROR:
        port->callbacksAtClock.fetch_add(1);
        if (port->returnedBuffers) BufferReturned(port, reinterpret_cast<MIDIHDR*>(param1));
        port->callbacksAtClock.fetch_sub(1);
        break;
    case MIM_CLOSE:
        (void)PostNotice(port->closeNotice);
        break;
    default:
        break;
    }
}

void InPortForgetClock(InPort* port) {
    // Sequentially consistent with the callback: one that counted itself in
    // before this store is waited for, one that counts itself in later finds
    // no clock.
    port->clock.store(nullptr);
    while (port->callbacksAtClock.load() != 0) std::this_thread::yield();
}
