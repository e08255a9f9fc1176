#include "platform/midi/synth/file_output.h"

#include "platform/midi/midi_backend.h"

#include <chrono>
#include <sys/prctl.h>

namespace platform::synth_backend {

FileOutput::FileOutput(SynthEngine& engine, const std::string& fileName)
    : engine_(engine), wav_(fileName, uint32_t(SynthEngine::kSampleRate)) {
    if (!wav_.isOpen()) {
        throw midi_backend::OpenError("The audio file " + fileName + " could not be written");
    }
    thread_ = std::thread([this] { run(); });
}

FileOutput::~FileOutput() {
    running_.store(false, std::memory_order_release);
    thread_.join();
}

void FileOutput::run() {
    using Clock = std::chrono::steady_clock;
    constexpr int kFrames = SynthEngine::kPeriodFrames;
    constexpr auto kRate = int64_t(SynthEngine::kSampleRate);
    constexpr int64_t kPeriodsBetweenHeaders = kRate / kFrames; // about a second
    // One-nanosecond slack keeps the kernel from gathering our wake-ups with others'.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    float left[kFrames];
    float right[kFrames];
    const Clock::time_point start = Clock::now();
    for (int64_t period = 1; running_.load(std::memory_order_acquire); ++period) {
        engine_.render(kFrames, left, right);
        wav_.write(left, right, kFrames);
        if (period % kPeriodsBetweenHeaders == 0) wav_.completeHeader();
        std::this_thread::sleep_until(start + periodEnd(period));
    }
}

} // namespace platform::synth_backend
