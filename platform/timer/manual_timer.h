#pragma once

// While manual timing is on, timeSetEvent makes timers that fire only when a
// test or tool says so, on the caller's thread. Deterministic stepping.

#include <cstdint>

namespace platform::manual_timer {

void enable(bool on);
bool enabled();
// Manual time (timeGetTimeNs while manual timing is on) starts at 0 when
// manual timing is enabled; firing a timer moves it on to that timer's
// fires x period, when that is later.
//
// Fires every live manual timer once, in creation order; returns how many fired.
unsigned fireAll();
// Fires one timer; false if it does not exist.
bool fire(uint32_t timerId);
// Runs the callback of every manual timer with a wake pending, once, with
// TIMER_WAKE; returns how many ran.
unsigned fireWakes();
// Number of live manual timers.
unsigned count();

} // namespace platform::manual_timer
