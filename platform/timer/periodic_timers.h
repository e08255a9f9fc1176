#pragma once

// Periodic timers, each with a thread of its own that sleeps to absolute
// deadlines and calls the callback.

#include "platform/timer/timer.h"

namespace platform::periodic_timers {

// 0 when no timer could be started.
uint32_t start(uint32_t periodMs, TimerCallback callback, uintptr_t user);
// False when there is no such timer. Returns once the callback can no longer
// run, except when called from that callback: then the timer stops as soon as
// the callback returns.
bool stop(uint32_t timerId);
// Runs the callback once with TIMER_WAKE between periods; any thread, never
// blocks. False when there is no such timer.
bool wake(uint32_t timerId);

} // namespace platform::periodic_timers
