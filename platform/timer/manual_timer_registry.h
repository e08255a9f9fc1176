#pragma once

// The manual timers behind timeSetEvent and timeKillEvent while manual timing
// is on.

#include "platform/timer/timer.h"

namespace platform::manual_timer {

// 0 when no id is free.
uint32_t add(TimerCallback callback, uintptr_t user);
// False when there is no such timer.
bool remove(uint32_t timerId);

} // namespace platform::manual_timer
