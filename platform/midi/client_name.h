#pragma once

#include <string_view>

namespace platform::midi_backend {

// The name Varnel's clients carry in the system's MIDI services.
inline constexpr const char* kClientName = "Varnel";

// Whether a device is a port of a Varnel (this one or another running beside
// it): its client is "Varnel", or "Varnel-01" and on, as JACK names a
// second client of a name taken. ALSA names "client:port client:port",
// JACK "client:port".
[[nodiscard]] inline bool isOwnPortName(std::string_view name) {
    const std::string_view client = name.substr(0, name.find(':'));
    if (client.size() == name.size() || !client.starts_with(kClientName)) return false;
    const std::string_view suffix = client.substr(std::string_view(kClientName).size());
    if (suffix.empty()) return true;
    if (suffix.size() < 2 || suffix[0] != '-') return false;
    for (const char c : suffix.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

} // namespace platform::midi_backend
