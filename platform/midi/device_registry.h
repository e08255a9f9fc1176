#pragma once

// The numbered device lists across every enabled backend, in a fixed order.

#include "platform/midi/midi_backend.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::midi_registry {

enum class Direction { Output, Input };

struct ListedDevice {
    std::shared_ptr<midi_backend::MidiBackend> backend;
    size_t index = 0; // within its backend
    std::string name;
};

[[nodiscard]] uint32_t deviceCount(Direction direction);
[[nodiscard]] std::optional<ListedDevice> listedDevice(Direction direction, uint32_t number);
// The number of a backend's device, if it is listed.
[[nodiscard]] std::optional<uint32_t>
deviceNumber(Direction direction, const midi_backend::MidiBackend* backend, size_t index);
// The backends a VARNEL_MIDI_BACKENDS value names, in its order.
[[nodiscard]] std::vector<std::string> parseBackendList(std::string_view list);
void refresh();
// Replaces what VARNEL_MIDI_BACKENDS chose, and lists the devices again.
void enableOnly(const std::vector<std::string>& backends);
[[nodiscard]] bool isEnabled(std::string_view backend);

} // namespace platform::midi_registry
