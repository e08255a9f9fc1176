#include "midi/sync/sync_step.h"

namespace {

uint16_t TicksSinceMark(const SyncClock* clock) {
    return uint16_t(clock->songPosition - clock->clockMark);
}

// Fewer ticks counted than one clock's worth means the estimate ran slow:
// shorten the tempo by that many ticks' share, lengthen it when more were.
void CorrectTempo(SyncClock* clock) {
    uint32_t tempo = clock->scaledTempo.load(std::memory_order_relaxed);
    const uint32_t perTick = tempo / clock->resolution;
    const uint32_t shortfall = uint32_t(clock->ticksPerClock) - clock->countedTicks;
    const uint32_t corrected = tempo - perTick * shortfall;
    // A tempo of 0 would stop song time for good and divide by 0; a tempo set
    // from the user interface meanwhile wins over the estimate.
    if (corrected != 0) (void)clock->scaledTempo.compare_exchange_strong(tempo, corrected);
    clock->countedTicks = 0;
}

} // namespace

bool SyncExternalAdvance(SyncClock* clock, uint16_t& delta) {
    // Taken in one go, so that a clock arriving later in this step is left
    // for the next one.
    const uint16_t flags = clock->flags.fetch_and(uint16_t(~kSyncClockArrived));
    // An arrival goes first: a step that decided to wait just before the
    // clock came in must not keep song time waiting for good.
    if (flags & kSyncClockArrived) {
        delta = uint16_t(clock->ticksPerClock - TicksSinceMark(clock));
        clock->remainder = 0;
        clock->clockMark = clock->songPosition + delta;
        clock->flags.fetch_and(uint16_t(~kSyncWaitingForClock));
        return true;
    }
    if (flags & kSyncWaitingForClock) {
        clock->countedTicks += uint16_t(SyncTicksOfPeriod(clock));
        return false;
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
    // The waiting bit is cleared by the step that applies the arrival, under
    // the step-in-progress bit; a step in progress elsewhere leaves the
    // arrival, and the tempo correction with it, to the next step.
    const bool earlierArrival = clock->flags.fetch_or(kSyncClockArrived) & kSyncClockArrived;
    if (!SyncBeginStep(clock)) {
        clock->flags.fetch_or(kSyncCorrectionOwed);
        return;
    }
    SyncPayOwedCorrection(clock);
    if (clock->flags.load() & kSyncRunning) {
        // A clock that met a step in progress and found no step since is
        // applied first, each clock moving the mark on by its own share.
        if (earlierArrival) {
            SyncRunStep(clock);
            clock->flags.fetch_or(kSyncClockArrived);
        }
        SyncRunStep(clock);
    }
    CorrectTempo(clock);
    SyncEndStep(clock);
}
