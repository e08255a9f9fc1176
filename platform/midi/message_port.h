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
    // A port that places messages in time itself (JACK) overrides these, as
    // OutputConnection's; the others get each message at its time from the
    // device's sender thread.
    [[nodiscard]] virtual bool placesInTime() const noexcept { return false; }
    virtual void sendAt(const uint8_t* bytes, size_t length, int64_t /*dueNs*/) noexcept {
        send(bytes, length);
    }
    virtual void cancelScheduled() noexcept {}
    [[nodiscard]] virtual bool hasScheduled() const noexcept { return false; }
    // As OutputConnection::lost.
    [[nodiscard]] virtual bool lost() const noexcept { return false; }
};

} // namespace platform::midi_backend
