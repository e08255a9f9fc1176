#pragma once

// A JACK MIDI input port of our own, connected from one port of another
// client. Each message goes from the JACK process thread straight to the sink,
// which never blocks, with the moment its own frame was due as its arrival.

#include "platform/midi/jack/client_life.h"
#include "platform/midi/midi_backend.h"

#include <atomic>
#include <jack/jack.h>
#include <memory>
#include <string>

namespace platform::jack_backend {

class JackInputPort final : public midi_backend::InputConnection {
public:
    // Null when the source port or the server is not there.
    [[nodiscard]] static std::unique_ptr<JackInputPort> open(const std::string& sourcePort,
                                                             midi_backend::InputSink& sink);

    // Not yet connected: open() connects it.
    JackInputPort(std::string source, midi_backend::InputSink& sink);
    // From the close on the sink hears no more, even while a stalled server
    // keeps libjack's own close waiting.
    ~JackInputPort() override;
    JackInputPort(const JackInputPort&) = delete;
    JackInputPort& operator=(const JackInputPort&) = delete;

    // The server is gone, or the port we receive from is.
    [[nodiscard]] bool lost() const noexcept;

private:
    friend class ClientLife<JackInputPort>;
    using Life = ClientLife<JackInputPort>;

    // Opens its client and port and connects the source to it; false when
    // the server or the source is not there.
    [[nodiscard]] bool connect();
    void cycle(jack_nframes_t frames, int64_t nowNs, int64_t gapNs) noexcept;

    // Made first and let go last: what libjack's threads reach.
    const std::shared_ptr<Life> life_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    const std::string source_;
    midi_backend::InputSink& sink_;
};

} // namespace platform::jack_backend
