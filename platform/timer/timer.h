#pragma once

// A periodic high-resolution timer whose callback runs on a thread of its own.
// Deadlines are absolute (the timeSetEvent call + n x period on
// CLOCK_MONOTONIC), so periods do not drift, and a late wake-up skips to the
// next deadline instead of bunching up missed calls.

#include <cstdint>

namespace platform {

using MMRESULT = uint32_t;
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

inline constexpr uint32_t TIME_ONESHOT = 0x0;
inline constexpr uint32_t TIME_PERIODIC = 0x1;

struct TIMECAPS {
    uint32_t periodMin;
    uint32_t periodMax;
};

// The message a timer's callback receives: a period has passed, or a wake
// asked for with timeWakeEvent. With TIMER_PERIOD, reserved1 is the number of
// periods the call stands for: more than 1 after a late wake-up, whose missed
// deadlines get no calls of their own (0 from a manual timer: one).
inline constexpr uint32_t TIMER_PERIOD = 0;
inline constexpr uint32_t TIMER_WAKE = 1;

using TimerCallback = void (*)(uint32_t timerId, uint32_t message, uintptr_t user,
                               uintptr_t reserved1, uintptr_t reserved2);

MMRESULT timeGetDevCaps(TIMECAPS* caps);
MMRESULT timeBeginPeriod(uint32_t period);
MMRESULT timeEndPeriod(uint32_t period);
// Returns the timer id (below 0x10000), 0 on failure. Only TIME_PERIODIC with
// delay equal to resolution is offered; up to 16 periodic timers at a time.
uint32_t timeSetEvent(uint32_t delayMs, uint32_t resolutionMs, TimerCallback callback,
                      uintptr_t user, uint32_t flags);
// After it returns the callback never runs again, unless called from the
// callback itself: then it returns at once and the timer ends when the
// callback returns. Killing one timer from another's callback waits for the
// killed one's thread, so real-time callbacks should not do it.
MMRESULT timeKillEvent(uint32_t timerId);
// Runs the timer's callback once more, on its own thread and as soon as it
// can, with TIMER_WAKE, between two periods; the periods keep their
// deadlines. Wakes asked for before the callback ran come as one. Any thread,
// real-time ones included: it never blocks or allocates. A manual timer keeps
// the wake until manual_timer::fireWakes. False when there is no such timer.
bool timeWakeEvent(uint32_t timerId);
// Milliseconds since an arbitrary start, wrapping at 32 bits.
uint32_t timeGetTime();
// Nanoseconds on CLOCK_MONOTONIC: the clock of every due time and arrival
// time of the MIDI service. While manual timing is on, the manual timers'
// own time instead, which moves only as they fire (manual_timer.h).
int64_t timeGetTimeNs();

} // namespace platform
