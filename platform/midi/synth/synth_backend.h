#pragma once

// The built-in synthesizer: one output device over FluidSynth.

#include "platform/midi/midi_backend.h"

#include <memory>

namespace platform::synth_backend {

inline constexpr const char* kDeviceName = "Built-in Synthesizer";

class SynthBackend final : public midi_backend::MidiBackend {
public:
    std::vector<std::string> outputNames() override;
    std::vector<std::string> inputNames() override;
    // On the opening thread: finds and loads the SoundFont (VARNEL_SOUNDFONT),
    // then starts the audio output (VARNEL_AUDIO_DRIVER, VARNEL_AUDIO_FILE).
    // Throws midi_backend::OpenError saying what is missing.
    std::unique_ptr<midi_backend::OutputConnection>
    openOutput(size_t index, const std::string& name, midi_backend::LongMessageSink& sink) override;
    std::unique_ptr<midi_backend::InputConnection>
    openInput(size_t index, const std::string& name, midi_backend::InputSink& sink) override;
};

[[nodiscard]] std::shared_ptr<SynthBackend> backend();

} // namespace platform::synth_backend
