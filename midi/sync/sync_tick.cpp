#include "midi/messages.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_step.h"
#include "platform/timer/timer.h"

#include <algorithm>

using namespace platform;

namespace {

constexpr uint32_t kTimingClock = 0xF8;

// Posts at most one beat per step; a step longer than a beat keeps the rest
// for the next ones.
void AdvanceSongTime(SyncClock* clock, uint16_t delta) {
    clock->songPosition.fetch_add(delta, std::memory_order_relaxed);
    clock->beatTicks += delta;
    if (clock->beatTicks >= clock->resolution) {
        (void)PostMessageA(clock->notifyWindow, WM_MIDI_BEAT, 0, MidiHandleOf(clock));
        clock->beatTicks -= clock->resolution;
        ++clock->beats;
    }
}

uint32_t TakeTimingClocks(SyncClock* clock) {
    uint32_t clocks = 0;
    while (clock->clockTicks >= clock->ticksPerClock) {
        clock->clockTicks -= clock->ticksPerClock;
        ++clocks;
    }
    return clocks;
}

void ReportSongEnd(SyncClock* clock) {
    if (clock->sysexInFlight.load() != 0 || (clock->flags.load() & kSyncEndReported)) return;
    // A notice the full message queue refused is tried again next step, or
    // the song would never be seen to end.
    if (PostMessageA(clock->notifyWindow, WM_MIDI_SYNCDONE, 0, MidiHandleOf(clock)))
        clock->flags.fetch_or(kSyncEndReported);
}

// What the step leaves for the window: where the song is, and what the hands
// of the first port with a solo engine wait for.
void PublishSummary(SyncClock* clock, OutPort* soloPort) {
    SyncSummary summary;
    summary.songPosition = SyncSongTime(clock);
    summary.beats = clock->beats;
    summary.tempo = clock->scaledTempo.load(std::memory_order_relaxed) / 256;
    summary.tempoPercent = clock->tempoPercent.load(std::memory_order_relaxed);
    summary.resolution = clock->resolution;
    if (soloPort) {
        summary.solo = true;
        SoloSummarise(soloPort, summary.right, summary.left);
        // The engine counts in song position; the window reads song time.
        const uint32_t offset = clock->songOffset.load(std::memory_order_relaxed);
        for (SyncHandSummary* hand : {&summary.right, &summary.left})
            if (hand->nextNote != kSyncNoNote) hand->nextNote += offset;
    }
    clock->summary.Publish(summary, clock->starts.load(std::memory_order_relaxed));
}

} // namespace

bool SyncServePort(OutPort* port, SyncClock* clock, uint32_t timingClocks) {
    if (port->flags.load() & kPortRealTime) {
        // Each at its own tick: the last one stands the unpaid ticks before
        // the song position, the others a clock's ticks apart before it.
        const uint32_t last = clock->songPosition - clock->clockTicks;
        for (uint32_t i = 0; i < timingClocks; ++i) {
            const uint32_t tick = last - (timingClocks - 1 - i) * clock->ticksPerClock;
            SyncSendAt(port->device, kTimingClock, SyncDueOfTick(clock, tick));
        }
    }
    // Before the fill count: a producer that says it has queued its last
    // event has queued it where this step sees it.
    bool pending = port->sourcePending.load(std::memory_order_acquire);
    if (port->fillCount.load(std::memory_order_acquire) != 0) {
        pending = true;
        const uint32_t loopEnds = port->loopEndsTaken.load(std::memory_order_relaxed);
        if (port->solo) SoloLookAhead(port, clock);
        OutPortDrain(port, clock);
        // Past a loop's end the next pass's notes are looked at and played in
        // the same step.
        if (port->solo && port->loopEndsTaken.load(std::memory_order_relaxed) != loopEnds) {
            SoloLookAhead(port, clock);
            OutPortDrain(port, clock);
        }
    }
    if (port->solo) {
        SoloInputStep(port);
        SoloExpiryStep(port, clock);
        pending = pending || SoloPending(port);
    }
    return pending;
}

bool SyncBeginStep(SyncClock* clock) {
    return (clock->flags.fetch_or(kSyncStepInProgress) & kSyncStepInProgress) == 0;
}

void SyncEndStep(SyncClock* clock) {
    clock->stepsEnded.fetch_add(1);
    clock->flags.fetch_and(uint16_t(~kSyncStepInProgress));
}

uint32_t SyncTicksOfPeriodAhead(const SyncClock* clock) {
    const uint32_t tempo = clock->scaledTempo.load(std::memory_order_relaxed);
    return uint32_t(clock->increment.load(std::memory_order_relaxed) / tempo) + 1;
}

uint32_t SyncTicksOfPeriod(SyncClock* clock) {
    // Wider than the fields, so that slow tempos at fine resolutions do not wrap.
    const int64_t sum =
        clock->remainder + int64_t(clock->increment.load(std::memory_order_relaxed));
    // One reading: a tempo set meanwhile must not leave a remainder that does
    // not belong to the divisor.
    const uint32_t tempo = clock->scaledTempo.load(std::memory_order_relaxed);
    // Song time that ran ahead of a slower tempo waits for it.
    const int64_t ticks = sum < 0 ? 0 : sum / tempo;
    clock->remainder = sum - ticks * tempo;
    return uint32_t(ticks);
}

void SyncRetempo(SyncClock* clock, uint32_t tick, uint32_t scaledTempo) {
    const uint32_t old = clock->scaledTempo.load(std::memory_order_relaxed);
    clock->scaledTempo.store(scaledTempo, std::memory_order_relaxed);
    if (clock->mode == kSyncExternal) return;
    // The ticks this step counted past the change, and the fraction beyond,
    // stand for a time at the old tempo; counted again at the new one, they
    // are more or fewer, and the remainder carries the difference.
    const int64_t counted = int64_t(clock->songPosition.load(std::memory_order_relaxed) - tick);
    clock->remainder += counted * (int64_t(old) - int64_t(scaledTempo));
}

void SyncRunStep(SyncClock* clock, uint32_t periods) {
    uint16_t delta = 0;
    uint32_t timingClocks = 0;
    if (clock->mode == kSyncExternal) {
        if (!SyncExternalAdvance(clock, delta)) return;
        AdvanceSongTime(clock, delta);
    } else {
        // A practice tempo set since the last step counts from where the song stands.
        const uint16_t percent = clock->tempoPercent.load(std::memory_order_relaxed);
        if (percent != clock->timeline.current.percent) {
            SyncTimelineChange(clock, clock->songPosition, clock->timeline.current.tempo, percent);
        }
        for (uint32_t n = 0; n < std::min(periods, kSyncMostPeriodsAStep); ++n)
            delta = uint16_t(delta + SyncTicksOfPeriod(clock));
        clock->clockTicks += delta;
        AdvanceSongTime(clock, delta);
        timingClocks = TakeTimingClocks(clock);
    }
    bool pending = false;
    OutPort* soloPort = nullptr;
    // Loaded after the step-in-progress bit was set: see sync_link.h.
    for (OutPort** port = clock->linkedPorts.load(); *port; ++port) {
        if (SyncServePort(*port, clock, timingClocks)) pending = true;
        if (!soloPort && (*port)->solo) soloPort = *port;
    }
    // The last notes have not been heard while their time is still to come.
    if (!pending && clock->latencyNs != 0 && timeGetTimeNs() < clock->lastSongDueNs) pending = true;
    if (!pending) ReportSongEnd(clock);
    PublishSummary(clock, soloPort);
}

void SyncTick(MidiHandle handle) {
    SyncTickPeriods(handle, 1);
}

void SyncTickPeriods(MidiHandle handle, uint32_t periods) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock || (clock->flags.load() & kSyncRunning) == 0) return;
    if (!SyncBeginStep(clock)) return;
    SyncPayOwedCorrection(clock);
    SyncRunStep(clock, periods);
    SyncEndStep(clock);
}

void SyncKeyStep(MidiHandle handle) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock || (clock->flags.load() & kSyncRunning) == 0) return;
    // A step in progress answers the key itself.
    if (!SyncBeginStep(clock)) return;
    for (OutPort** port = clock->linkedPorts.load(); *port; ++port)
        if ((*port)->solo) SoloKeyStep(*port, clock);
    SyncEndStep(clock);
}

void SyncTimerProc(uint32_t, uint32_t message, uintptr_t clock, uintptr_t periods, uintptr_t) {
    if (message == TIMER_WAKE)
        SyncKeyStep(clock);
    else
        SyncTickPeriods(clock, uint32_t(std::max<uintptr_t>(periods, 1)));
}
