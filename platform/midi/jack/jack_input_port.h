#pragma once

// A JACK MIDI input port of our own, connected from one port of another
// client. Each message goes from the JACK process thread straight to the sink,
// which never blocks, with the moment its own frame was due as its arrival.

#include "platform/midi/jack/cycle_clock.h"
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
    // Closing the client ends its process thread: the sink hears no more.
    ~JackInputPort() override;
    JackInputPort(const JackInputPort&) = delete;
    JackInputPort& operator=(const JackInputPort&) = delete;

    // The server is gone, or the port we receive from is.
    [[nodiscard]] bool lost() const noexcept;

private:
    // Opens its client and port and connects the source to it; false when
    // the server or the source is not there.
    [[nodiscard]] bool connect();
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    const std::string source_;
    midi_backend::InputSink& sink_;
    CycleClock clock_;
    std::atomic<bool> gone_{false};
};

} // namespace platform::jack_backend
