#pragma once

// Where an output connection's bytes go: a port of the system's MIDI service.

#include <cstddef>
#include <cstdint>

namespace platform::midi_backend {

class MessagePort {
public:
    virtual ~MessagePort() = default;
    // One thread at a time; the message is whole (a short message or a whole
    // system-exclusive message).
    virtual void send(const uint8_t* bytes, size_t length) noexcept = 0;
    // As OutputConnection::lost.
    [[nodiscard]] virtual bool lost() const noexcept { return false; }
};

} // namespace platform::midi_backend
