#include "midi/in/in_port_queue.h"

#include "midi/messages.h"
#include "midi/sync/sync_clock.h"
#include "platform/timer/timer.h"

#include <thread>

using namespace platform;

namespace {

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

uint32_t NextSlot(const InPort* port, uint32_t slot) {
    return slot == port->queueSize ? 0 : slot + 1;
}

void Store(InPort* port, uint32_t write, const MidiEvent& event, int64_t arrivalNs) {
    port->queue[write] = event;
    if (port->arrivals) port->arrivals[write] = arrivalNs;
    port->writeIndex.store(NextSlot(port, write), std::memory_order_release);
    (void)PostMessageA(port->ownerWindow, MM_MIM_DATA, 0, MidiHandleOf(port));
}

void StoreShortMessage(InPort* port, const InPortEntry& entry) {
    const SyncClock* clock = port->clock.load();
    const uint32_t stamp = clock ? StampSince(port, SongTime(clock)) : entry.deviceMilliseconds;
    Store(port, port->writeIndex.load(std::memory_order_relaxed),
          MidiEventFromMessage(stamp, entry.message), entry.arrivalNs);
    if (const uint32_t timer = port->wakeTimer.load(std::memory_order_relaxed))
        (void)timeWakeEvent(timer);
}

// Tempo changes made while playing go into the queue as well, so that a
// recording of the performance keeps them where they happened.
void StoreTempo(InPort* port, const SyncClock* clock, uint32_t tempo) {
    const uint32_t write = port->writeIndex.load(std::memory_order_relaxed);
    // A full queue keeps what it holds rather than losing all of it.
    if (NextSlot(port, write) == port->readIndex.load(std::memory_order_acquire)) return;
    const uint32_t stamp = StampSince(port, SongTime(clock));
    Store(port, write,
          MidiEvent{stamp, 0, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)},
          timeGetTimeNs());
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

void StoreReturnedBuffer(InPort* port, MIDIHDR* header) {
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

void Store(InPort* port, const InPortEntry& entry) {
    switch (entry.kind) {
    case InPortEntryKind::ShortMessage:
        StoreShortMessage(port, entry);
        break;
    case InPortEntryKind::ReturnedBuffer:
        StoreReturnedBuffer(port, entry.buffer);
        break;
    }
}

// Writes whatever was left while the other writer had the turn, taking the
// turn only if it is free. Sequentially consistent with the other writer's
// hand-back and second look: an entry left just as the turn is handed back
// is seen by one of the two.
void WriteLeftEntries(InPort* port) {
    while (!port->writing.exchange(true)) {
        port->pendingEntries.drain([port](const InPortEntry& pending) { Store(port, pending); });
        port->writing.store(false);
        if (!port->pendingEntries.hasReady()) return;
    }
}

} // namespace

void InPortEnqueue(InPort* port, InPortEntry entry) {
    // Lost only if the clock's recording has kept the turn through hundreds
    // of entries, as the queue itself loses what overflows it.
    if (port->pendingEntries.push(entry)) WriteLeftEntries(port);
}

void InPortRecordTempo(InPort* port, const SyncClock* clock, uint32_t tempo) {
    // The callback holds the turn for one entry at a time.
    while (port->writing.exchange(true)) std::this_thread::yield();
    port->pendingEntries.drain([port](const InPortEntry& pending) { Store(port, pending); });
    StoreTempo(port, clock, tempo);
    port->writing.store(false);
    WriteLeftEntries(port);
}
