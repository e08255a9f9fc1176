#pragma once

// While manual timing is on, timeSetEvent makes timers that fire only when a
// test or tool says so, on the caller's thread. Deterministic stepping.

#include <cstdint>

namespace platform::manual_timer {

void enable(bool on);
bool enabled();
// Fires every live manual timer once, in creation order; returns how many fired.
unsigned fireAll();
// Fires one timer; false if it does not exist.
bool fire(uint32_t timerId);
// Number of live manual timers.
unsigned count();

} // namespace platform::manual_timer
