#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "platform/timer/timer.h"

#include <new>

using namespace platform;

namespace {

constexpr uint16_t kDefaultResolution = 480;
constexpr uint32_t kDefaultTempo = 500000;

void StopTimer(SyncClock* clock) {
    if (clock->timerId == 0) return;
    (void)timeKillEvent(clock->timerId);
    (void)timeEndPeriod(clock->period);
    clock->timerId = 0;
}

// Frees the record once nothing can reach it: no step in progress, no input
// callback and no returning buffer still at the clock, every linked port
// left unlinked.
void Dismantle(SyncClock* clock) {
    if (clock->linkedInput) InPortForgetClock(clock->linkedInput);
    SyncWaitForIdleStep(clock);
    for (OutPort** port = clock->linkedPorts.load(); *port; ++port) OutPortForgetClock(*port);
    delete[] clock->linkedPorts.load();
    delete clock;
}

// The period in force is known only once the timer's range is: it may have
// been raised to the shortest the timer offers.
[[nodiscard]] bool StartTimer(SyncClock* clock) {
    if (timeBeginPeriod(clock->period) != TIMERR_NOERROR) return false;
    clock->timerId = uint16_t(timeSetEvent(clock->period, clock->period, SyncTimerProc,
                                           MidiHandleOf(clock), TIME_PERIODIC));
    if (clock->timerId != 0) return true;
    (void)timeEndPeriod(clock->period);
    return false;
}

} // namespace

MidiHandle SyncCreate(MidiHandle existing, HWND notifyWindow, uint16_t mode, uint16_t period) {
    SyncClock* clock = MidiRecordOf<SyncClock>(existing);
    if (clock) {
        StopTimer(clock);
    } else {
        clock = new (std::nothrow) SyncClock{};
        if (!clock) return kMidiNoMemory;
        OutPort** ports = new (std::nothrow) OutPort* [1] { nullptr };
        if (!ports) {
            delete clock;
            return kMidiNoMemory;
        }
        clock->linkedPorts.store(ports);
    }
    clock->notifyWindow = notifyWindow;
    if (mode != kSyncKeep) clock->mode = mode;
    if (period != kSyncKeep) clock->period = period;
    clock->flags.fetch_and(kSyncStepInProgress);
    clock->sysexInFlight.fetch_and(0);
    clock->timerId = 0;

    // A clock re-armed in vain goes as SyncDestroy would take it: its ports
    // may still be linked to it.
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps) != TIMERR_NOERROR) {
        Dismantle(clock);
        return kMidiNoClock;
    }
    if (clock->period < caps.periodMin) clock->period = uint16_t(caps.periodMin);
    const MidiHandle handle = MidiHandleOf(clock);
    SyncSetResolution(handle, kDefaultResolution);
    (void)SyncSetTempo(handle, kDefaultTempo);
    if (!StartTimer(clock)) {
        Dismantle(clock);
        return kMidiNoClock;
    }
    return handle;
}

uint32_t SyncDestroy(MidiHandle handle) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return 0;
    // Not running, so an incoming timing clock starts no new step; once the
    // timer is killed and the last step has ended, nothing reaches the ports.
    clock->flags.fetch_and(kSyncStepInProgress);
    StopTimer(clock);
    Dismantle(clock);
    return 1;
}
