#pragma once

// The manual timers behind timeSetEvent and timeKillEvent while manual timing
// is on.

#include "platform/timer/timer.h"

namespace platform::manual_timer {

// 0 when no id is free.
uint32_t add(uint32_t periodMs, TimerCallback callback, uintptr_t user);
// Keeps a wake for fireWakes; false when there is no such timer.
bool wake(uint32_t timerId);
// Manual time, in nanoseconds.
int64_t nowNs();
// False when there is no such timer.
bool remove(uint32_t timerId);

} // namespace platform::manual_timer
