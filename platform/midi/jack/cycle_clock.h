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

    // The process thread, at the start of each cycle: its first frame, and
    // when the callback began.
    void cycleBegan(uint32_t firstFrame, int64_t monotonicNs) noexcept;
    // Any thread. The frame count at that moment (modulo 2^32, as JACK counts);
    // none before the first cycle.
    [[nodiscard]] std::optional<uint32_t> frameAt(int64_t monotonicNs) const noexcept;
    // Any thread: the cycles so far no longer tell when the frames are due
    // (an xrun, freewheeling begun or ended). The next cycle starts the
    // estimate afresh.
    void restart() noexcept { restartAsked_.store(true, std::memory_order_release); }

private:
    static constexpr int64_t kUnknown = INT64_MIN;
    // A late cycle stays out of the estimate for this long at most.
    static constexpr int64_t kWindowNs = 1'000'000'000;

    double nsPerFrame_;
    // The process thread's own.
    bool counting_ = false;
    bool estimating_ = false;
    uint32_t lastFirstFrame_ = 0;
    int64_t frames_ = 0; // the first frame, counted on past 2^32
    int64_t windowStartNs_ = 0;
    int64_t windowLeast_ = 0;
    int64_t previousLeast_ = 0;
    std::atomic<bool> restartAsked_{false};
    // When frame 0 of frames_ was due.
    std::atomic<int64_t> originNs_{kUnknown};
};

} // namespace platform::jack_backend
