#pragma once

// What a backend (a family of devices: ALSA, JACK, virtual, ...) offers the
// numbered device lists. The common layer owns handles, callbacks, header flags
// and the close handshake; a backend only moves bytes.

#include "platform/midi/midi_service.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::midi_backend {

// Takes back long messages a connection has finished with. Called from any
// thread but the real-time ones.
class LongMessageSink {
public:
    virtual void longMessageDone(MIDIHDR* header) = 0;

protected:
    ~LongMessageSink() = default;
};

// Receives what an input device delivers, on the backend's own thread (one
// thread per device at a time). Never blocks.
class InputSink {
public:
    // False when the device is not started: the message was dropped.
    // arrivalNs: when the message arrived, on platform::timeGetTimeNs' clock.
    virtual bool receivedShort(uint32_t message, uint32_t timestampMs,
                               int64_t arrivalNs) noexcept = 0;
    virtual bool receivedLong(const uint8_t* bytes, size_t length) noexcept = 0;
    [[nodiscard]] virtual uint32_t millisecondsSinceStart() const noexcept = 0;

protected:
    ~InputSink() = default;
};

// An open output. Destroying it closes the device and hands back every long
// message it still holds.
class OutputConnection {
public:
    virtual ~OutputConnection() = default;
    // Any thread, two at once included; never blocks or allocates.
    [[nodiscard]] virtual bool sendShort(uint32_t message) noexcept = 0;
    // The same, for the message to leave at dueNs (platform::timeGetTimeNs'
    // clock) plus the connection's own constant latency; a time already past
    // leaves as soon as it can. One that cannot place messages in time sends
    // at once: the common layer hands it each message at its time instead.
    [[nodiscard]] virtual bool sendShortAt(uint32_t message, int64_t /*dueNs*/) noexcept {
        return sendShort(message);
    }
    [[nodiscard]] virtual bool placesInTime() const noexcept { return false; }
    // Messages still waiting for their time: note-offs leave at once, the rest
    // are dropped, so that nothing sounds after a stop and no note hangs.
    // Any thread but the real-time ones.
    virtual void cancelScheduled() noexcept {}
    // True while a message sent for a later time still waits.
    [[nodiscard]] virtual bool hasScheduled() const noexcept { return false; }
    // User-interface thread; the header comes back through the sink given at open.
    virtual void sendLong(MIDIHDR* header) = 0;
    // Silences the device and hands back every long message it still holds.
    virtual void reset() = 0;
    // Gone for good: what is sent reaches nobody. Any thread but the real-time
    // ones. A backend that cannot tell keeps this.
    [[nodiscard]] virtual bool lost() const noexcept { return false; }
    // Why it is lost, in the user's words, when the backend can tell.
    [[nodiscard]] virtual std::string lossReason() const { return {}; }
    // Not gone, but taking nothing for a while (a JACK server that was
    // stopped): it may go on, or never. Any thread but the real-time ones.
    [[nodiscard]] virtual bool stalled() const noexcept { return false; }
    // Messages lost on the way since the open. Any thread.
    [[nodiscard]] virtual MidiOutDropped dropped() const noexcept { return {}; }
};

// An open input; destroying it closes the device, after which the sink is
// never called again.
class InputConnection {
public:
    virtual ~InputConnection() = default;
};

// Thrown by openOutput or openInput instead of returning null when the user can
// be told why the device did not open and what to do about it: what() says so
// in plain words ("No SoundFont found: install timgm6mb-soundfont or set
// VARNEL_SOUNDFONT"). The device lists pass it on through midiOutGetOpenFailure
// and midiInGetOpenFailure.
class OpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    [[nodiscard]] virtual std::vector<std::string> outputNames() = 0;
    [[nodiscard]] virtual std::vector<std::string> inputNames() = 0;
    // The device is named as it was listed: a backend whose numbering can shift
    // finds it again by name. Null (or OpenError) when it cannot be opened.
    [[nodiscard]] virtual std::unique_ptr<OutputConnection>
    openOutput(size_t index, const std::string& name, LongMessageSink& sink) = 0;
    [[nodiscard]] virtual std::unique_ptr<InputConnection>
    openInput(size_t index, const std::string& name, InputSink& sink) = 0;
};

} // namespace platform::midi_backend
