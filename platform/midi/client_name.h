#pragma once

namespace platform::midi_backend {

// The name Varnel's clients carry in the system's MIDI services.
inline constexpr const char* kClientName = "Varnel";

} // namespace platform::midi_backend
