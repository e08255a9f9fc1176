#pragma once

// What both timers accept, and how their ids are told apart: ids fit in 16
// bits (callers keep them in 16-bit fields), periodic-thread timers below
// 0x8000 and manual timers from 0x8000 up.

#include "platform/timer/timer.h"

namespace platform::timer_limits {

inline constexpr uint32_t kPeriodMinMs = 1;
inline constexpr uint32_t kPeriodMaxMs = 1000000;
inline constexpr uint32_t kManualIdBit = 0x8000;

inline bool acceptsPeriod(uint32_t periodMs) {
    return periodMs >= kPeriodMinMs && periodMs <= kPeriodMaxMs;
}

inline bool acceptsEvent(uint32_t delayMs, uint32_t resolutionMs, TimerCallback callback,
                         uint32_t flags) {
    return callback && (flags & TIME_PERIODIC) && delayMs == resolutionMs && acceptsPeriod(delayMs);
}

inline bool isManualId(uint32_t timerId) {
    return (timerId & kManualIdBit) != 0;
}

} // namespace platform::timer_limits
