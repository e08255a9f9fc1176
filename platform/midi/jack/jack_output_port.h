#pragma once

// A JACK MIDI output port of our own. RtMidi's JACK output waits for room in
// its ring, forever once the server is gone (nothing drains it any more), and
// the timer thread must never wait: here a message that finds no room is lost.

#include "platform/midi/message_port.h"

#include <atomic>
#include <cstdint>
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <memory>
#include <string>

namespace platform::jack_backend {

class JackOutputPort final : public midi_backend::MessagePort {
public:
    // Connected to the named input port; null when the port or the server is
    // not there.
    [[nodiscard]] static std::unique_ptr<JackOutputPort> open(const std::string& portName);

    JackOutputPort(jack_client_t* client, jack_port_t* port, jack_ringbuffer_t* ring);
    ~JackOutputPort() override;
    JackOutputPort(const JackOutputPort&) = delete;
    JackOutputPort& operator=(const JackOutputPort&) = delete;

    void send(const uint8_t* bytes, size_t length) noexcept override;

private:
    static int process(jack_nframes_t frames, void* self);
    static void serverGone(void* self);
    // Lets what was sent last (the notes-off of a reset) leave before the
    // port goes, as long as the server takes it.
    void drain() const;

    jack_client_t* client_;
    jack_port_t* port_;
    // Each message as its length (uint32_t) and its bytes; written by one
    // sender at a time, read by the JACK process thread.
    jack_ringbuffer_t* ring_;
    bool active_ = false;
    std::atomic<uint64_t> cycles_{0};
    std::atomic<bool> gone_{false};
};

} // namespace platform::jack_backend
