#pragma once

#include "platform/midi/synth/audio_output.h"
#include "platform/midi/synth/wav_writer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace platform::synth_backend {

// Renders into a WAV file at the pace of the clock on the wall, one period
// after another, so that the file is a recording of the performance. A period
// that comes late (a slow disk) is made at once, so the file never loses time.
class FileOutput final : public AudioOutput {
public:
    // One render's worth of frames as a time: periods count in it exactly,
    // and its conversion to nanoseconds holds for 97 years of playing.
    using Periods = std::chrono::duration<
        int64_t, std::ratio<SynthEngine::kPeriodFrames, int64_t(SynthEngine::kSampleRate)>>;
    // When the period after `period` periods begins, from the first one's start.
    [[nodiscard]] static std::chrono::nanoseconds periodEnd(int64_t period) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Periods(period));
    }

    // Throws midi_backend::OpenError when the file cannot be written.
    FileOutput(SynthEngine& engine, const std::string& fileName);
    ~FileOutput() override;

    // Once a write has failed the render goes on, so that the synthesizer
    // keeps taking what is sent, but nothing more is written.
    [[nodiscard]] bool failed() const noexcept override;
    [[nodiscard]] std::string failure() const override;

private:
    void run();

    SynthEngine& engine_;
    const std::string fileName_;
    WavWriter wav_;
    std::atomic<bool> running_{true};
    // Raised by the render thread once the writer's failure is set.
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

} // namespace platform::synth_backend
