#pragma once

// Where a moment of platform::timeGetTimeNs' clock falls among the frames the
// synthesizer renders, learnt from the moments its renders begin. A driver
// asks for a buffer once there is room for it: never before the buffer's
// first frame is due, often late. So the least late render of the last second
// or two marks when frame 0 was due, and a message due at a moment goes at
// that moment's frame one buffer later: a message that comes by its due time
// then always finds its frame not yet rendered, however late the render that
// takes it. After a stall (the driver or its server stopped taking samples
// for a while) the frames keep a later time, and once the renders have come
// late for a quarter of a second the estimate starts afresh from them.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace platform::synth_backend {

class RenderClock {
public:
    explicit RenderClock(double sampleRate) : nsPerFrame_(1e9 / sampleRate) {}

    // The audio side, as a render of `frames` frames from `firstFrame` on
    // begins at startNs.
    void renderBegan(int64_t firstFrame, int frames, int64_t startNs) noexcept {
        if (const double rate = askedRate_.exchange(0, std::memory_order_acquire); rate > 0) {
            nsPerFrame_ = 1e9 / rate;
            estimating_ = false;
        }
        latencyFrames_ = std::max(latencyFrames_, frames);
        // When frame 0 was due, if this render began on time: never earlier
        // than the truth.
        const int64_t origin =
            startNs - std::llround(static_cast<double>(firstFrame) * nsPerFrame_);
        if (!estimating_) {
            estimating_ = true;
            startAfresh(origin, startNs);
        } else {
            recentLeast_ = std::min(recentLeast_, origin);
            if (startNs - recentStartNs_ >= kStallWindowNs) {
                if (recentLeast_ - originNs_ > kStallNs) {
                    startAfresh(recentLeast_, startNs);
                } else {
                    recentStartNs_ = startNs;
                    recentLeast_ = origin;
                }
            }
            if (startNs - windowStartNs_ >= kWindowNs) {
                windowStartNs_ = startNs;
                previousLeast_ = windowLeast_;
                windowLeast_ = origin;
            } else {
                windowLeast_ = std::min(windowLeast_, origin);
            }
        }
        originNs_ = std::min(previousLeast_, windowLeast_);
    }

    // The audio side, after a render began: messages due before this moment
    // go before `frame`.
    [[nodiscard]] int64_t dueBefore(int64_t frame) const noexcept {
        return originNs_ + std::llround(static_cast<double>(frame - latencyFrames_) * nsPerFrame_);
    }

    // The largest buffer asked for so far.
    [[nodiscard]] int latencyFrames() const noexcept { return latencyFrames_; }

    // Any thread: the frames run at this rate from the next render on (a
    // driver that chose its own, as JACK's does).
    void setSampleRate(double sampleRate) noexcept {
        askedRate_.store(sampleRate, std::memory_order_release);
    }

private:
    // A late render stays out of the estimate for this long at most.
    static constexpr int64_t kWindowNs = 1'000'000'000;
    // Every render this long came this much later than the estimate: the
    // driver stalled and goes on later. Longer than a sound server's period,
    // whose renders come all at once and then none for that period, the first
    // of them late by nearly all of it.
    static constexpr int64_t kStallWindowNs = 250'000'000;
    static constexpr int64_t kStallNs = 5'000'000;

    void startAfresh(int64_t origin, int64_t startNs) noexcept {
        windowStartNs_ = recentStartNs_ = startNs;
        windowLeast_ = previousLeast_ = recentLeast_ = origin;
    }

    double nsPerFrame_;
    std::atomic<double> askedRate_{0};
    int latencyFrames_ = 0;
    bool estimating_ = false;
    int64_t windowStartNs_ = 0;
    int64_t windowLeast_ = 0;
    int64_t previousLeast_ = 0;
    int64_t recentStartNs_ = 0;
    int64_t recentLeast_ = 0;
    int64_t originNs_ = 0; // when frame 0 was due
};

} // namespace platform::synth_backend
