/*
 * Estimates from the start times of cycles when frame 0 was due, and converts between frames and
 * moments by it. cycleBegan does the estimating on the process thread and publishes the result
 * through atomics for frameAt, while momentOf reads the process thread's own fields. New rates and
 * restarts are only noted when asked for and take effect at the next cycle.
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

CycleClock::CycleClock(uint32_t sampleRate)
    : sampleRate_(sampleRate), nsPerFrame_(1e9 / sampleRate), sampleRateAsked_(sampleRate),
      publishedNsPerFrame_(nsPerFrame_) {}

void CycleClock::setSampleRate(uint32_t sampleRate) noexcept {
    if (sampleRate != 0) sampleRateAsked_.store(sampleRate, std::memory_order_relaxed);
}

void CycleClock::takeUpRate(uint32_t sampleRate) noexcept {
    sampleRate_ = sampleRate;
    nsPerFrame_ = 1e9 / sampleRate;
    const uint32_t version = version_.load(std::memory_order_relaxed);
    // An odd version makes frameAt return none while the pair changes. The origin then stays
    // unknown until cycleBegan has worked one out with the new length.
    version_.store(version + 1, std::memory_order_relaxed);
    publishedOriginNs_.store(kUnknown, std::memory_order_release);
    publishedNsPerFrame_.store(nsPerFrame_, std::memory_order_release);
    version_.store(version + 2, std::memory_order_release);
    estimating_ = false;
}

void CycleClock::cycleBegan(uint32_t firstFrame, int64_t monotonicNs) noexcept {
    // The unsigned difference carries the count across the 32-bit wrap: from 4294967040 to 0 it is
    // 256.
    frames_ =
        counting_ ? frames_ + static_cast<uint32_t>(firstFrame - lastFirstFrame_) : firstFrame;
    counting_ = true;
    lastFirstFrame_ = firstFrame;
    if (restartAsked_.exchange(false, std::memory_order_acquire)) estimating_ = false;
    const uint32_t sampleRate = sampleRateAsked_.load(std::memory_order_relaxed);
    if (sampleRate != sampleRate_) takeUpRate(sampleRate);
    if (sampleRate_ == 0) return; // no length of a frame yet: no estimate
    // When frame 0 was due, if this cycle began on time: never earlier than
    // the truth.
    const int64_t origin = monotonicNs - std::llround(static_cast<double>(frames_) * nsPerFrame_);
    if (!estimating_) {
        estimating_ = true;
        windowStartNs_ = monotonicNs;
        windowLeast_ = previousLeast_ = origin;
    } else if (monotonicNs - windowStartNs_ >= kWindowNs) {
        // The finished window's least counts for one more window, so a late cycle opening the new
        // one does not move the estimate: with 100 from the old and 900 from the new, it stays
        // 100.
        windowStartNs_ = monotonicNs;
        previousLeast_ = windowLeast_;
        windowLeast_ = origin;
    } else {
        windowLeast_ = std::min(windowLeast_, origin);
    }
    originNs_ = std::min(previousLeast_, windowLeast_);
    publishedOriginNs_.store(originNs_, std::memory_order_release);
}

std::optional<uint32_t> CycleClock::frameAt(int64_t monotonicNs) const noexcept {
    // The version is read again after the values (their loads are acquire,
    // so it cannot be read before them): a change of rate between the two
    // readings shows.
    const uint32_t version = version_.load(std::memory_order_acquire);
    const double nsPerFrame = publishedNsPerFrame_.load(std::memory_order_acquire);
    const int64_t origin = publishedOriginNs_.load(std::memory_order_acquire);
    if (version % 2 != 0 || version_.load(std::memory_order_relaxed) != version)
        return std::nullopt;
    if (origin == kUnknown) return std::nullopt;
    // Rounds down before the origin too: half a frame early gives -1, which becomes 4294967295.
    const double frames = std::floor(static_cast<double>(monotonicNs - origin) / nsPerFrame);
    return static_cast<uint32_t>(static_cast<int64_t>(frames));
}

int64_t CycleClock::momentOf(uint32_t frame) const noexcept {
    // The signed difference allows frames before this cycle: 990 against a first frame of 1000
    // gives -10.
    const int64_t count = frames_ + static_cast<int32_t>(frame - lastFirstFrame_);
    return originNs_ + std::llround(static_cast<double>(count) * nsPerFrame_);
}

} // namespace platform::jack_backend
