#pragma once

// Where a moment of CLOCK_MONOTONIC falls on a JACK server's frame count,
// learnt from the moments a process callback sees its cycles begin. A cycle
// never begins before its first frame is due, only late, so the least late
// cycle of the last second or two marks when frame 0 was due. libjack's own
// estimate behind jack_frame_time is a filter that takes seconds to settle
// after a client activates, and again after every xrun; this one holds from
// the first cycle, follows a sound card whose clock runs a little fast or
// slow, and starts afresh after an xrun, when the driver has set its frames
// against the clock anew.

#include <atomic>
#include <cstdint>
#include <optional>

namespace platform::jack_backend {

[[nodiscard]] int64_t monotonicNowNs() noexcept;

class CycleClock {
public:
    explicit CycleClock(uint32_t sampleRate);
    // Its sample rate comes from setSampleRate, before the first cycle.
    CycleClock() = default;

    // The process thread, at the start of each cycle: its first frame, and
    // when the callback began.
    void cycleBegan(uint32_t firstFrame, int64_t monotonicNs) noexcept;
    // Any thread. The frame count at that moment (modulo 2^32, as JACK counts);
    // none before the first cycle, and none while a new sample rate is being
    // taken up.
    [[nodiscard]] std::optional<uint32_t> frameAt(int64_t monotonicNs) const noexcept;
    // The process thread, after cycleBegan: when a frame of about this cycle
    // (within 2^31 frames of it) was due.
    [[nodiscard]] int64_t momentOf(uint32_t frame) const noexcept;
    // Any thread: the cycles so far no longer tell when the frames are due
    // (an xrun, freewheeling begun or ended, a new period length). The next
    // cycle starts the estimate afresh.
    void restart() noexcept { restartAsked_.store(true, std::memory_order_release); }
    // Any thread: the server's frames have another length from now on. The
    // next cycle takes it up and starts afresh.
    void setSampleRate(uint32_t sampleRate) noexcept;

private:
    static constexpr int64_t kUnknown = INT64_MIN;
    // A late cycle stays out of the estimate for this long at most.
    static constexpr int64_t kWindowNs = 1'000'000'000;

    void takeUpRate(uint32_t sampleRate) noexcept;

    // The process thread's own.
    uint32_t sampleRate_ = 0;
    double nsPerFrame_ = 0;
    bool counting_ = false;
    bool estimating_ = false;
    uint32_t lastFirstFrame_ = 0;
    int64_t frames_ = 0; // the first frame, counted on past 2^32
    int64_t windowStartNs_ = 0;
    int64_t windowLeast_ = 0;
    int64_t previousLeast_ = 0;
    int64_t originNs_ = kUnknown; // when frame 0 of frames_ was due

    std::atomic<bool> restartAsked_{false};
    std::atomic<uint32_t> sampleRateAsked_{0};
    // For frameAt: when frame 0 was due, and the frames' length. A new length
    // is published between two steps of the version, so that a reader who
    // finds the same even version before and after reading both knows they
    // belong together.
    std::atomic<uint32_t> version_{0};
    std::atomic<double> publishedNsPerFrame_{0};
    std::atomic<int64_t> publishedOriginNs_{kUnknown};
};

} // namespace platform::jack_backend
