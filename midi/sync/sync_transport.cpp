/*
 * Starts, continues and stops a clock together with the ports linked to it. A start rewinds the
 * counters, arms the clock and then runs it; arming is separate from running, so queues can be
 * filled in between. The running bit is set last, because timer steps do nothing until they see
 * it.
 */
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_loop.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"

using namespace platform;

namespace {

constexpr uint32_t kMidiStart = 0xFA;
constexpr uint32_t kMidiStop = 0xFC;

// A clock that follows an external one sends neither start nor stop, even to a port with the
// real-time flag.
bool SendsRealTime(const SyncClock* clock, const OutPort* port) {
    return clock->mode != kSyncExternal && (port->flags.load() & kPortRealTime) != 0;
}

} // namespace

void SyncStart(MidiHandle handle) {
    SyncRewind(handle);
    SyncContinue(handle);
}

void SyncRewind(MidiHandle handle) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return;
    clock->songPosition = 0;
    clock->remainder = 0;
    clock->beatTicks = 0;
    clock->beats = 0;
    clock->clockTicks = 0;
    clock->countedTicks = 0;
    clock->clockMark = 0;
    clock->songOffset = 0;
    for (OutPort** port = clock->linkedPorts.load(); *port; ++port) (*port)->lastTakenTime = 0;
    // Summaries are published with this count, which tells one left by an earlier start from those
    // of the new one.
    clock->starts.fetch_add(1);
}

void SyncArm(MidiHandle handle) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return;
    // Without this, the end of the next run would not be posted, since a reported end is not
    // reported again.
    clock->flags.fetch_and(uint16_t(~kSyncEndReported));
    clock->flags.fetch_or(kSyncStarted);
}

void SyncRun(MidiHandle handle) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock || clock->mode == kSyncExternal) return;
    // No step runs until the running bit is set: the timeline is still the
    // user-interface thread's to set.
    SyncTimelineStart(clock, timeGetTimeNs());
    // Set before the due time below, which includes it. A period of 5 gives 5,000,000 ns plus the
    // margin, so a tick counted up to a period late can still leave on time.
    clock->latencyNs = manual_timer::enabled() ? 0 : clock->period * 1'000'000 + kSyncWakeMarginNs;
    const int64_t due = SyncDueOfTick(clock, clock->songPosition);
    clock->lastSongDueNs = due;
    // Before the running bit, while no step takes from the queues: a queue
    // that starts at a mark tells the gear where it starts.
    for (OutPort** port = clock->linkedPorts.load(); *port; ++port) {
        if (SendsRealTime(clock, *port) && !SyncQueueStartsWithMark(*port))
            SyncSendAt((*port)->device, kMidiStart, due);
    }
    clock->flags.fetch_or(kSyncRunning);
}

void SyncContinue(MidiHandle handle) {
    SyncArm(handle);
    SyncRun(handle);
}

void SyncStop(MidiHandle handle) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return;
    // Clears every flag except the step's own bit: a step still under way clears that itself, and
    // dropping it here would let a second step begin beside it.
    clock->flags.fetch_and(kSyncStepInProgress);
    for (OutPort** port = clock->linkedPorts.load(); *port; ++port) {
        if (SendsRealTime(clock, *port)) (void)midiOutShortMsg((*port)->device, kMidiStop);
        (void)OutPortReset(MidiHandleOf(*port));
    }
}
