#include "platform/midi/synth/soundfont_search.h"

#include "platform/midi/midi_backend.h"

#include <array>
#include <fluidsynth.h>
#include <unistd.h>

namespace platform::synth_backend {
namespace {

// Asked only of a file that is there: FluidSynth complains about missing ones.
bool isSoundFont(const std::string& path) {
    return access(path.c_str(), R_OK) == 0 && fluid_is_soundfont(path.c_str()) != 0;
}

} // namespace

std::string findSoundFont(const std::string& chosen, const std::string& folder) {
    if (!chosen.empty()) {
        if (isSoundFont(chosen)) return chosen;
        throw midi_backend::OpenError("The SoundFont in VARNEL_SOUNDFONT (" + chosen +
                                      ") is missing or is not a SoundFont");
    }
    // default-GM.sf2 is the one the system's alternatives chose, when it made a choice.
    constexpr std::array kGeneralMidi{"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"};
    for (const char* name : kGeneralMidi) {
        std::string path = folder + "/" + name;
        if (isSoundFont(path)) return path;
    }
    throw midi_backend::OpenError(
        "No SoundFont found: install timgm6mb-soundfont or set VARNEL_SOUNDFONT");
}

} // namespace platform::synth_backend
