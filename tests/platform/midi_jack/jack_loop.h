#pragma once

// A JACK client that plays back on its output port whatever reaches its input
// port, in the same cycle at the same frame: the far end of a loop-back cable.
// It notes when each of its cycles began (CLOCK_MONOTONIC, as steady_clock).

#include "platform/midi/midi_service.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <jack/jack.h>
#include <optional>
#include <string>

namespace varnel_test {

class JackLoop {
public:
    explicit JackLoop(const char* name);
    ~JackLoop();
    JackLoop(const JackLoop&) = delete;
    JackLoop& operator=(const JackLoop&) = delete;

    [[nodiscard]] bool running() const { return client_ != nullptr; }
    // True once a cycle has run with both ports connected: from then on JACK
    // carries what reaches them.
    [[nodiscard]] bool wired() const { return wiredCycles_.load() != 0; }
    // Full names, as the system lists them.
    [[nodiscard]] std::string inputName() const;
    [[nodiscard]] std::string outputName() const;
    [[nodiscard]] jack_nframes_t periodFrames() const;
    [[nodiscard]] jack_nframes_t sampleRate() const;
    // When the first of the recent cycles that began at or after the given
    // time began; none when the record no longer reaches back that far.
    [[nodiscard]] std::optional<int64_t> firstCycleFrom(int64_t steadyNs) const;
    void stop();

private:
    static int process(jack_nframes_t frames, void* self);

    static constexpr uint64_t kCyclesKept = 256;
    std::array<std::atomic<int64_t>, kCyclesKept> cycleStarts_{};
    std::atomic<uint64_t> cycles_{0};

    jack_client_t* client_ = nullptr;
    jack_port_t* input_ = nullptr;
    jack_port_t* output_ = nullptr;
    std::atomic<uint64_t> wiredCycles_{0};
};

// The platform's number of the device that a system port name stands for
// (the platform cuts names to 31 characters).
template <typename Caps, typename GetCaps>
std::optional<uint32_t> deviceNamed(const std::string& name, uint32_t count, GetCaps getCaps) {
    for (uint32_t device = 0; device < count; ++device) {
        Caps caps{};
        if (getCaps(device, &caps) == platform::MMSYSERR_NOERROR &&
            name.starts_with(caps.productName)) {
            return device;
        }
    }
    return std::nullopt;
}

} // namespace varnel_test
