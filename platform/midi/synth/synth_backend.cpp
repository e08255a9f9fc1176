/*
 * Offers the synthesizer as a backend with one output and no inputs. Opening the output finds a
 * SoundFont, builds the engine inside a SynthOutput and starts the audio last, guided by
 * environment variables. A step that throws releases what was built before it.
 */
#include "platform/midi/synth/synth_backend.h"

#include "platform/midi/synth/audio_output.h"
#include "platform/midi/synth/fluid_log.h"
#include "platform/midi/synth/soundfont_search.h"
#include "platform/midi/synth/synth_output.h"

#include <cstdlib>

namespace platform::synth_backend {
namespace {

// A variable set to nothing counts as unset, so an empty VARNEL_AUDIO_FILE still gives varnel.wav.
std::string environment(const char* name, const char* otherwise = "") {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

} // namespace

std::vector<std::string> SynthBackend::outputNames() {
    return {kDeviceName};
}

std::vector<std::string> SynthBackend::inputNames() {
    return {};
}

std::unique_ptr<midi_backend::OutputConnection>
SynthBackend::openOutput(size_t /*index*/, const std::string& /*name*/,
                         midi_backend::LongMessageSink& sink) {
    // Comes before the search, which already calls FluidSynth to test files.
    routeFluidLog();
    const std::string soundFont = findSoundFont(environment("VARNEL_SOUNDFONT"), kSoundFontFolder);
    auto output = std::make_unique<SynthOutput>(std::make_unique<SynthEngine>(soundFont), sink);
    // The audio side keeps a reference to the engine, so output must own the engine first.
    output->play(openAudioOutput(output->engine(), environment("VARNEL_AUDIO_DRIVER"),
                                 environment("VARNEL_AUDIO_FILE", "varnel.wav")));
    return output;
}

std::unique_ptr<midi_backend::InputConnection>
SynthBackend::openInput(size_t /*index*/, const std::string& /*name*/,
                        midi_backend::InputSink& /*sink*/) {
    return nullptr;
}

std::shared_ptr<SynthBackend> backend() {
    static auto instance = std::make_shared<SynthBackend>();
    return instance;
}

} // namespace platform::synth_backend
