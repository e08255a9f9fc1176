#include "platform/midi/synth/soundfont_search.h"

#include "platform/midi/midi_backend.h"

#include <array>
#include <fluidsynth.h>

namespace platform::synth_backend {

std::string findSoundFont(const std::string& chosen, const std::string& folder) {
    if (!chosen.empty()) {
        if (fluid_is_soundfont(chosen.c_str()) != 0) return chosen;
        throw midi_backend::OpenError("The SoundFont in VARNEL_SOUNDFONT (" + chosen +
                                      ") is missing or is not a SoundFont");
    }
    // default-GM.sf2 is the one the system's alternatives chose, when it made a choice.
    constexpr std::array kGeneralMidi{"default-GM.sf2", "FluidR3_GM.sf2", "TimGM6mb.sf2"};
    for (const char* name : kGeneralMidi) {
        std::string path = folder + "/" + name;
        if (fluid_is_soundfont(path.c_str()) != 0) return path;
    }
    throw midi_backend::OpenError(
        "No SoundFont found: install timgm6mb-soundfont or set VARNEL_SOUNDFONT");
}

} // namespace platform::synth_backend
