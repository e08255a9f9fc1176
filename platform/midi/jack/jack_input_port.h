#pragma once

// A JACK MIDI input port of our own, connected from one port of another
// client. Each message goes from the JACK process thread straight to the sink,
// which never blocks.

#include "platform/midi/midi_backend.h"

#include <jack/jack.h>
#include <memory>
#include <string>

namespace platform::jack_backend {

class JackInputPort final : public midi_backend::InputConnection {
public:
    // Null when the source port or the server is not there.
    [[nodiscard]] static std::unique_ptr<JackInputPort> open(const std::string& sourcePort,
                                                             midi_backend::InputSink& sink);

    JackInputPort(jack_client_t* client, jack_port_t* port, midi_backend::InputSink& sink);
    // Closing the client ends its process thread: the sink hears no more.
    ~JackInputPort() override;
    JackInputPort(const JackInputPort&) = delete;
    JackInputPort& operator=(const JackInputPort&) = delete;

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_;
    jack_port_t* port_;
    midi_backend::InputSink& sink_;
};

} // namespace platform::jack_backend
