#pragma once

#include "platform/midi/client_name.h"

#include <RtMidi.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::rtmidi_backend {

[[nodiscard]] inline std::vector<std::string> portNames(RtMidi& midi) {
    std::vector<std::string> names;
    unsigned count = midi.getPortCount();
    for (unsigned port = 0; port < count; ++port) names.push_back(midi.getPortName(port));
    return names;
}

// Ports come and go between listing and opening, so a port is found again by
// its name.
[[nodiscard]] inline std::optional<unsigned> findPort(RtMidi& midi, const std::string& name) {
    auto names = portNames(midi);
    for (unsigned port = 0; port < names.size(); ++port) {
        if (names[port] == name) return port;
    }
    return std::nullopt;
}

// Errors come back through results; RtMidi would otherwise print or throw.
inline void ignoreError(RtMidiError::Type, const std::string&, void*) {}

// A client of the system's MIDI service (RtMidiIn or RtMidiOut); null when the
// service refuses one.
template <typename Client> [[nodiscard]] std::unique_ptr<Client> makeClient(RtMidi::Api api) {
    std::unique_ptr<Client> client;
    try {
        client = std::make_unique<Client>(api, midi_backend::kClientName);
    } catch (const RtMidiError&) {
        return nullptr;
    }
    client->setErrorCallback(ignoreError);
    return client;
}

} // namespace platform::rtmidi_backend
