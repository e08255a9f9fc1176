#pragma once

// Where the synthesizer's samples go: an audio driver of FluidSynth's, or a WAV
// file written in real time.

#include "platform/midi/synth/synth_engine.h"

#include <memory>
#include <string>

namespace platform::synth_backend {

// One plays at a time: a second synthesizer would fight the first for the
// sound card or the file.
class AudioOutput {
public:
    virtual ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Any thread: the samples no longer reach anyone (a file that could not
    // be written), for good.
    [[nodiscard]] virtual bool failed() const noexcept { return false; }
    // Why, in the user's words; empty while it has not failed.
    [[nodiscard]] virtual std::string failure() const { return {}; }

protected:
    // Throws midi_backend::OpenError while another one plays.
    AudioOutput();
};

// `driver` (VARNEL_AUDIO_DRIVER) names one of FluidSynth's audio drivers, or
// "file" for a WAV file named `fileName`; empty tries what a desktop offers, in
// order: PipeWire, PulseAudio, ALSA, then JACK when a server runs (never
// starting one). Throws midi_backend::OpenError naming what was tried.
[[nodiscard]] std::unique_ptr<AudioOutput>
openAudioOutput(SynthEngine& engine, const std::string& driver, const std::string& fileName);

} // namespace platform::synth_backend
