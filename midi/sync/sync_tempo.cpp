#include "midi/in/in_port.h"
#include "midi/sync/sync_clock.h"
#include "platform/window/window.h"

#include <algorithm>

using namespace platform;

namespace {

constexpr uint16_t kMaxResolution = 960;
constexpr uint32_t kTempoMask = 0xFFFFFF;

// Tempo changes made while playing go into the input queue as well, so that a
// recording of the performance keeps them where they happened.
void RecordTempo(SyncClock* clock, InPort* port, uint32_t tempo) {
    const uint32_t write = port->writeIndex.load(std::memory_order_relaxed);
    const uint32_t next = write == port->queueSize ? 0 : write + 1;
    // A full queue keeps what it holds rather than losing all of it.
    if (next == port->readIndex.load(std::memory_order_acquire)) return;
    const uint32_t now = clock->songPosition.load(std::memory_order_relaxed);
    port->queue[write] = MidiEvent{now - port->lastTime, 0, uint8_t(tempo >> 16),
                                   uint8_t(tempo >> 8), uint8_t(tempo)};
    port->lastTime = now;
    port->writeIndex.store(next, std::memory_order_release);
    (void)PostMessageA(port->ownerWindow, MM_MIM_DATA, 0, MidiHandleOf(port));
}

} // namespace

uint32_t SyncSetTempo(MidiHandle handle, uint32_t microsecondsPerQuarter) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return kMidiNoClock;
    // A tempo whose low 24 bits are all clear would stop time and divide by 0.
    const uint32_t tempo = microsecondsPerQuarter & kTempoMask;
    if (tempo == 0) return kMidiTempoZero;
    clock->scaledTempo = tempo * 256;
    if ((clock->flags.load() & kSyncRunning) && clock->linkedInput)
        RecordTempo(clock, clock->linkedInput, tempo);
    return kMidiOk;
}

uint32_t SyncGetTempo(MidiHandle handle) {
    const SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    return clock ? clock->scaledTempo / 256 : 0;
}

void SyncSetResolution(MidiHandle handle, uint16_t ticksPerQuarter) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    // With no ticks per quarter song time would never move.
    if (!clock || ticksPerQuarter == 0 || ticksPerQuarter > kMaxResolution) return;
    clock->resolution = ticksPerQuarter;
    // Below 24 ticks per quarter a timing clock still needs a whole tick.
    clock->ticksPerClock = std::max<uint16_t>(1, ticksPerQuarter / 24);
    clock->increment = uint64_t(ticksPerQuarter) * clock->period * 256000u;
}

uint16_t SyncGetResolution(MidiHandle handle) {
    const SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    return clock ? clock->resolution : 0;
}
