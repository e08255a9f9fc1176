/*
 * Turns monotonic times into JACK frame numbers. Each cycle yields a guess at when frame 0 was
 * due, and the least guess of two windows is published through one atomic, which frameAt reads
 * from other threads.
 */
#include "platform/midi/jack/cycle_clock.h"

#include <algorithm>
#include <cmath>
#include <time.h>

namespace platform::jack_backend {

int64_t monotonicNowNs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

CycleClock::CycleClock(uint32_t sampleRate) : nsPerFrame_(1e9 / sampleRate) {}

void CycleClock::cycleBegan(uint32_t firstFrame, int64_t monotonicNs) noexcept {
    // The unsigned difference survives the wrap: from 4294967040 to 256 it adds 512.
    frames_ =
        counting_ ? frames_ + static_cast<uint32_t>(firstFrame - lastFirstFrame_) : firstFrame;
    counting_ = true;
    lastFirstFrame_ = firstFrame;
    // When frame 0 was due, if this cycle began on time: never earlier than
    // the truth.
    const int64_t origin = monotonicNs - std::llround(static_cast<double>(frames_) * nsPerFrame_);
    if (restartAsked_.exchange(false, std::memory_order_acquire)) estimating_ = false;
    if (!estimating_) {
        estimating_ = true;
        windowStartNs_ = monotonicNs;
        windowLeast_ = previousLeast_ = origin;
    } else if (monotonicNs - windowStartNs_ >= kWindowNs) {
        windowStartNs_ = monotonicNs;
        previousLeast_ = windowLeast_;
        windowLeast_ = origin;
    } else {
        windowLeast_ = std::min(windowLeast_, origin);
    }
    // Taking the previous window too keeps a late first cycle from raising the estimate as a new
    // window opens.
    originNs_.store(std::min(previousLeast_, windowLeast_), std::memory_order_release);
}

std::optional<uint32_t> CycleClock::frameAt(int64_t monotonicNs) const noexcept {
    const int64_t origin = originNs_.load(std::memory_order_acquire);
    if (origin == kUnknown) return std::nullopt;
    const double frames = std::floor(static_cast<double>(monotonicNs - origin) / nsPerFrame_);
    // Through int64_t, so that a count below zero or past 2^32 wraps: -1 becomes 4294967295.
    return static_cast<uint32_t>(static_cast<int64_t>(frames));
}

} // namespace platform::jack_backend
