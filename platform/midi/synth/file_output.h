#pragma once

#include "platform/midi/synth/audio_output.h"
#include "platform/midi/synth/wav_writer.h"

#include <atomic>
#include <string>
#include <thread>

namespace platform::synth_backend {

// Renders into a WAV file at the pace of the clock on the wall, one period
// after another, so that the file is a recording of the performance. A period
// that comes late (a slow disk) is made at once, so the file never loses time.
class FileOutput final : public AudioOutput {
public:
    // Throws midi_backend::OpenError when the file cannot be written.
    FileOutput(SynthEngine& engine, const std::string& fileName);
    ~FileOutput() override;

private:
    void run();

    SynthEngine& engine_;
    WavWriter wav_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

} // namespace platform::synth_backend
