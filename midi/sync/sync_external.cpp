#include "midi/sync/sync_step.h"

namespace {

uint16_t TicksSinceMark(const SyncClock* clock) {
    return uint16_t(clock->songPosition - clock->clockMark);
}

// Fewer ticks counted than one clock's worth means the estimate ran slow:
// shorten the tempo by that many ticks' share, lengthen it when more were.
void CorrectTempo(SyncClock* clock) {
    const uint32_t perTick = clock->scaledTempo / clock->resolution;
    const uint32_t shortfall = uint32_t(clock->ticksPerClock) - clock->countedTicks;
    const uint32_t corrected = clock->scaledTempo - perTick * shortfall;
    // A tempo of 0 would stop song time for good and divide by 0.
    if (corrected != 0) clock->scaledTempo = corrected;
    clock->countedTicks = 0;
}

} // namespace

bool SyncExternalAdvance(SyncClock* clock, uint16_t& delta) {
    const uint16_t flags = clock->flags.load();
    if (flags & kSyncWaitingForClock) {
        clock->countedTicks += uint16_t(SyncTicksOfPeriod(clock));
        return false;
    }
    if (flags & kSyncClockArrived) {
        delta = uint16_t(clock->ticksPerClock - TicksSinceMark(clock));
        clock->remainder = 0;
        clock->clockMark = clock->songPosition + delta;
        clock->flags.fetch_and(uint16_t(~kSyncClockArrived));
        return true;
    }
    const uint16_t ticks = uint16_t(SyncTicksOfPeriod(clock));
    clock->countedTicks += ticks;
    if (uint32_t(TicksSinceMark(clock)) + ticks >= clock->ticksPerClock) {
        // Never past the next mark: stop one tick short and wait for the clock.
        delta = uint16_t(clock->ticksPerClock - TicksSinceMark(clock) - 1);
        clock->flags.fetch_or(kSyncWaitingForClock);
    } else {
        delta = ticks;
    }
    return true;
}

void SyncPayOwedCorrection(SyncClock* clock) {
    if (clock->flags.fetch_and(uint16_t(~kSyncCorrectionOwed)) & kSyncCorrectionOwed)
        CorrectTempo(clock);
}

void SyncExternalClock(MidiHandle handle) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return;
    clock->flags.fetch_and(uint16_t(~kSyncWaitingForClock));
    clock->flags.fetch_or(kSyncClockArrived);
    // A step in progress elsewhere leaves the arrived bit for the next step,
    // and the tempo correction with it.
    if (!SyncBeginStep(clock)) {
        clock->flags.fetch_or(kSyncCorrectionOwed);
        return;
    }
    SyncPayOwedCorrection(clock);
    if (clock->flags.load() & kSyncRunning) SyncRunStep(clock);
    CorrectTempo(clock);
    SyncEndStep(clock);
}
