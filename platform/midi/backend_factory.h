#pragma once

#include "platform/midi/midi_backend.h"

#include <memory>
#include <string_view>

namespace platform::midi_backend {

// Null for a backend this build does not have.
[[nodiscard]] std::shared_ptr<MidiBackend> makeBackend(std::string_view name);

} // namespace platform::midi_backend
