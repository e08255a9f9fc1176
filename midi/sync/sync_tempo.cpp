/*
 * Sets the two numbers a step divides to get its ticks: the increment added each timer period, and
 * the scaled tempo it is divided by. A song tempo changes only the divisor, while the resolution
 * and the practice percentage change only the increment. Values out of range are refused with the
 * clock left as it was.
 */
#include "midi/in/in_port_queue.h"
#include "midi/sync/sync_clock.h"

#include <algorithm>

using namespace platform;

namespace {

constexpr uint16_t kMaxResolution = 960;
constexpr uint32_t kTempoMask = 0xFFFFFF;
constexpr uint32_t kIncrementPerPercent = 2560; // 256000 / 100

// Needed again after a change of resolution, period, mode or percentage. Resolution 480, period 1
// and 100 percent give 122880000; over a scaled tempo of 128000000 that is 0.96 ticks a period.
void StoreIncrement(SyncClock* clock) {
    const uint32_t percent =
        clock->mode == kSyncExternal ? kSyncTempoPercentNormal : clock->tempoPercent.load();
    // Widened before multiplying: resolution 960 at 200 percent passes 32 bits from a period of 9.
    clock->increment.store(uint64_t(clock->resolution) * clock->period * kIncrementPerPercent *
                               percent,
                           std::memory_order_relaxed);
}

} // namespace

uint32_t SyncSetTempo(MidiHandle handle, uint32_t microsecondsPerQuarter) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return kMidiNoClock;
    // A tempo whose low 24 bits are all clear would stop time and divide by 0.
    const uint32_t tempo = microsecondsPerQuarter & kTempoMask;
    if (tempo == 0) return kMidiTempoZero;
    // The 24-bit mask leaves room for the factor of 256 in 32 bits.
    clock->scaledTempo = tempo * 256;
    if ((clock->flags.load() & kSyncRunning) && clock->linkedInput)
        InPortRecordTempo(clock->linkedInput, clock, tempo);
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
    StoreIncrement(clock);
}

uint32_t SyncSetTempoPercent(MidiHandle handle, uint16_t percent) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return kMidiNoClock;
    if (!SyncTempoPercentValid(percent)) return kMidiBadTempoPercent;
    // Stored first, because the increment is worked out from it; in external mode it is kept but
    // leaves the increment at 100 percent.
    clock->tempoPercent.store(percent);
    StoreIncrement(clock);
    return kMidiOk;
}

uint16_t SyncGetTempoPercent(MidiHandle handle) {
    const SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    return clock ? clock->tempoPercent.load() : 0;
}

uint16_t SyncGetResolution(MidiHandle handle) {
    const SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    return clock ? clock->resolution : 0;
}
