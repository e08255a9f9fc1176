#include "platform/timer/timer.h"

#include "platform/timer/manual_timer.h"
#include "platform/timer/manual_timer_registry.h"
#include "platform/timer/periodic_timers.h"
#include "platform/timer/timer_limits.h"

#include <time.h>

namespace platform {

MMRESULT timeGetDevCaps(TIMECAPS* caps) {
    if (!caps) return TIMERR_NOCANDO;
    caps->periodMin = timer_limits::kPeriodMinMs;
    caps->periodMax = timer_limits::kPeriodMaxMs;
    return TIMERR_NOERROR;
}

// Linux timers have no system-wide resolution to raise: every sleep already
// ends to the microsecond, so the period brackets only check their argument.
MMRESULT timeBeginPeriod(uint32_t period) {
    return timer_limits::acceptsPeriod(period) ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(uint32_t period) {
    return timer_limits::acceptsPeriod(period) ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

uint32_t timeSetEvent(uint32_t delayMs, uint32_t resolutionMs, TimerCallback callback,
                      uintptr_t user, uint32_t flags) {
    if (!timer_limits::acceptsEvent(delayMs, resolutionMs, callback, flags)) return 0;
    if (manual_timer::enabled()) return manual_timer::add(delayMs, callback, user);
    return periodic_timers::start(delayMs, callback, user);
}

MMRESULT timeKillEvent(uint32_t timerId) {
    // A timer is ended by the kind that made it, whether or not manual timing is still on.
    const bool stopped = timer_limits::isManualId(timerId) ? manual_timer::remove(timerId)
                                                           : periodic_timers::stop(timerId);
    return stopped ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

bool timeWakeEvent(uint32_t timerId) {
    return timer_limits::isManualId(timerId) ? manual_timer::wake(timerId)
                                             : periodic_timers::wake(timerId);
}

int64_t timeGetTimeNs() {
    if (manual_timer::enabled()) return manual_timer::nowNs();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint32_t timeGetTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

} // namespace platform
