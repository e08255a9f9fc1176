/*
 * Stands in for an audio driver: a thread renders a period, appends it to the WAV file and sleeps
 * until that period's end. The constructor starts it only once the file has opened without
 * failure, and the destructor stops and joins it. A failed write reaches callers through an atomic
 * flag.
 */
#include "platform/midi/synth/file_output.h"

#include "platform/midi/midi_backend.h"

#include <chrono>
#include <sys/prctl.h>

namespace platform::synth_backend {

namespace {

std::string cannotWrite(const std::string& fileName) {
    return "The audio file " + fileName + " could not be written";
}

} // namespace

FileOutput::FileOutput(SynthEngine& engine, const std::string& fileName)
    : engine_(engine), fileName_(fileName), wav_(fileName, uint32_t(SynthEngine::kSampleRate)) {
    if (!wav_.isOpen()) throw midi_backend::OpenError(cannotWrite(fileName));
    if (!wav_.failure().empty())
        throw midi_backend::OpenError(cannotWrite(fileName) + ": " + wav_.failure());
    thread_ = std::thread([this] { run(); });
}

bool FileOutput::failed() const noexcept {
    return failed_.load(std::memory_order_acquire);
}

std::string FileOutput::failure() const {
    if (!failed()) return {};
    // The acquire in failed() makes the writer's text visible here, and run() writes nothing after
    // raising the flag, so the text no longer changes.
    return cannotWrite(fileName_) + ": " + wav_.failure();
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
        if (!failed()) {
            wav_.write(left, right, kFrames);
            if (period % kPeriodsBetweenHeaders == 0) wav_.completeHeader();
            if (!wav_.failure().empty()) failed_.store(true, std::memory_order_release);
        }
        // Counted from start, not from now, so lateness never adds up: period 3 ends 8 ms in,
        // however long the first two took.
        std::this_thread::sleep_until(start + periodEnd(period));
    }
}

} // namespace platform::synth_backend
