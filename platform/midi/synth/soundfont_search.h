#pragma once

#include <string>

namespace platform::synth_backend {

// Debian's folder for General MIDI SoundFonts.
inline constexpr const char* kSoundFontFolder = "/usr/share/sounds/sf2";

// The SoundFont to load: `chosen` (VARNEL_SOUNDFONT) when it is not empty, else
// the first of default-GM.sf2, FluidR3_GM.sf2 and TimGM6mb.sf2 in `folder`.
// Throws midi_backend::OpenError saying what is missing.
[[nodiscard]] std::string findSoundFont(const std::string& chosen, const std::string& folder);

} // namespace platform::synth_backend
