#pragma once

// A JACK client that plays back on its output port whatever reaches its input
// port, in the same cycle at the same frame: the far end of a loop-back cable.
// It records what arrives, each message with its frame time, its recent
// cycles (their frames, and when each began: CLOCK_MONOTONIC, as
// steady_clock), and the xruns it hears of.
// Made without an echo it has no output port: a recorder.

#include "platform/midi/midi_service.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <jack/jack.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel_test {

class JackLoop {
public:
    struct Arrival {
        jack_nframes_t cycleStart; // the first frame of its cycle
        jack_nframes_t offset;     // within the cycle
        uint32_t message;          // the first three bytes, packed (status in the low byte)
        int64_t cycleBeganNs;      // when the loop's callback for that cycle began
        uint32_t xruns;            // the xruns the loop had heard of by then

        [[nodiscard]] jack_nframes_t frame() const { return cycleStart + offset; }
    };

    struct Cycle {
        jack_nframes_t firstFrame;
        jack_nframes_t frames;
        int64_t beganNs; // when the loop's callback for it began
        uint32_t xruns;  // the xruns the loop had heard of by then
    };

    enum class Echo { Yes, No };

    explicit JackLoop(const char* name, Echo echo = Echo::Yes);
    ~JackLoop();
    JackLoop(const JackLoop&) = delete;
    JackLoop& operator=(const JackLoop&) = delete;

    [[nodiscard]] bool running() const { return client_ != nullptr; }
    // True once a cycle has run with the input port connected (and the output
    // port too, for wired()): from then on JACK carries what reaches them.
    [[nodiscard]] bool listening() const { return listeningCycles_.load() != 0; }
    [[nodiscard]] bool wired() const { return wiredCycles_.load() != 0; }
    // Full names, as the system lists them.
    [[nodiscard]] std::string inputName() const;
    [[nodiscard]] std::string outputName() const;
    [[nodiscard]] jack_nframes_t periodFrames() const;
    [[nodiscard]] jack_nframes_t sampleRate() const;
    // The first frame of the latest cycle.
    [[nodiscard]] jack_nframes_t cycleFrame() const { return cycleFrame_.load(); }
    // libjack's estimate of the frame time now.
    [[nodiscard]] jack_nframes_t frameTime() const;
    [[nodiscard]] uint32_t xruns() const { return xruns_.load(); }
    // The recent cycles that began at or after the given time, in order (the
    // last 200 at most).
    [[nodiscard]] std::vector<Cycle> cyclesFrom(int64_t steadyNs) const;
    // Asks the server for another period length (a power of two), as a
    // control client does; returns once every client has taken it up.
    [[nodiscard]] bool setPeriodFrames(jack_nframes_t frames);
    // When the first of the recent cycles that began at or after the given
    // time began; none when the record no longer reaches back that far.
    [[nodiscard]] std::optional<int64_t> firstCycleFrom(int64_t steadyNs) const;
    // What reached the input so far, in order (the first 65536 messages).
    [[nodiscard]] std::vector<Arrival> arrivals() const;
    void stop();

private:
    static int process(jack_nframes_t frames, void* self);
    static int xrun(void* self);

    struct CycleRecord {
        std::atomic<int64_t> beganNs{0};
        std::atomic<jack_nframes_t> firstFrame{0};
        std::atomic<jack_nframes_t> frames{0};
        std::atomic<uint32_t> xruns{0};
    };
    static constexpr uint64_t kCyclesKept = 256;
    std::array<CycleRecord, kCyclesKept> cycleRecords_{};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<jack_nframes_t> cycleFrame_{0};

    static constexpr size_t kArrivalsKept = 1 << 16;
    std::unique_ptr<Arrival[]> arrivals_ = std::make_unique<Arrival[]>(kArrivalsKept);
    std::atomic<size_t> arrivalCount_{0};

    jack_client_t* client_ = nullptr;
    jack_port_t* input_ = nullptr;
    jack_port_t* output_ = nullptr;
    std::atomic<uint64_t> listeningCycles_{0};
    std::atomic<uint64_t> wiredCycles_{0};
    std::atomic<uint32_t> xruns_{0};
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
