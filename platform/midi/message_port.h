#pragma once

// Where an output connection's bytes go: a port of the system's MIDI service.

#include "platform/midi/midi_service.h"

#include <cstddef>
#include <cstdint>

namespace platform::midi_backend {

class MessagePort {
public:
    virtual ~MessagePort() = default;
    // One thread at a time; the message is whole (a short message or a whole
    // system-exclusive message).
    virtual void send(const uint8_t* bytes, size_t length) noexcept = 0;
    // A system-exclusive message, or a piece of one, as a long message's
    // buffer holds it.
    virtual void sendLong(const uint8_t* bytes, size_t length) noexcept { send(bytes, length); }
    // A port that places messages in time itself (JACK) overrides these, as
    // OutputConnection's; the others get each message at its time from the
    // device's sender thread.
    [[nodiscard]] virtual bool placesInTime() const noexcept { return false; }
    virtual void sendAt(const uint8_t* bytes, size_t length, int64_t /*dueNs*/) noexcept {
        send(bytes, length);
    }
    virtual void cancelScheduled() noexcept {}
    [[nodiscard]] virtual bool hasScheduled() const noexcept { return false; }
    // As OutputConnection's.
    [[nodiscard]] virtual bool lost() const noexcept { return false; }
    [[nodiscard]] virtual bool stalled() const noexcept { return false; }
    [[nodiscard]] virtual MidiOutDropped dropped() const noexcept { return {}; }
};

} // namespace platform::midi_backend
