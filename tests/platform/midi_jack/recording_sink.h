#pragma once

// An input sink that keeps the first short messages a JACK input hands it,
// each with its arrival and when the sink was called, for the test thread to
// read while the process thread adds more.

#include "platform/midi/jack/cycle_clock.h"
#include "platform/midi/midi_backend.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace varnel_test {

class RecordingSink final : public platform::midi_backend::InputSink {
public:
    struct Received {
        uint32_t message;
        int64_t arrivalNs;
        int64_t calledNs;
    };

    bool receivedShort(uint32_t message, uint32_t, int64_t arrivalNs) noexcept override {
        const size_t count = count_.load(std::memory_order_relaxed);
        if (count == kKept) return false;
        received_[count] = {message, arrivalNs, platform::jack_backend::monotonicNowNs()};
        count_.store(count + 1, std::memory_order_release);
        return true;
    }
    bool receivedLong(const uint8_t*, size_t) noexcept override { return true; }
    uint32_t millisecondsSinceStart() const noexcept override { return 0; }

    [[nodiscard]] std::vector<Received> received() const {
        const size_t count = count_.load(std::memory_order_acquire);
        return {received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(count)};
    }

private:
    static constexpr size_t kKept = 256;
    std::array<Received, kKept> received_{};
    std::atomic<size_t> count_{0};
};

} // namespace varnel_test
