#pragma once

// A JACK MIDI output port of our own. Each message is stamped with the frame
// time of its sending and placed one period later, so every message leaves
// the same time after it was sent, whatever the phase of the JACK cycle it was
// sent in. RtMidi's JACK output puts each at the start of the next cycle
// instead, and waits for room in its ring, forever once the server is gone
// (nothing drains it any more); the timer thread must never wait: here a
// message that finds no room is lost.

#include "platform/midi/jack/cycle_clock.h"
#include "platform/midi/message_port.h"

#include <atomic>
#include <cstdint>
#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <memory>
#include <optional>
#include <string>

namespace platform::jack_backend {

class JackOutputPort final : public midi_backend::MessagePort {
public:
    // Connected to the named input port, and past its first cycle; null when
    // the port or the server is not there.
    [[nodiscard]] static std::unique_ptr<JackOutputPort> open(const std::string& portName);

    JackOutputPort(jack_client_t* client, jack_port_t* port, jack_ringbuffer_t* ring,
                   std::string destination);
    ~JackOutputPort() override;
    JackOutputPort(const JackOutputPort&) = delete;
    JackOutputPort& operator=(const JackOutputPort&) = delete;

    // Stamped with the frame time of this moment.
    void send(const uint8_t* bytes, size_t length) noexcept override;
    // Stamped with the given frame time; none puts it at the start of the
    // next cycle. The same rules as send(), one thread at a time.
    void sendStamped(const uint8_t* bytes, size_t length, std::optional<uint32_t> stamp) noexcept;
    // The server is gone, or the port we send to is.
    bool lost() const noexcept override;

private:
    static int process(jack_nframes_t frames, void* self);
    static int xrun(void* self);
    static void freewheel(int starting, void* self);
    static void serverGone(void* self);
    // True once the condition holds; false when a second has passed first or
    // the server has gone.
    template <typename Condition> bool waitFor(Condition condition) const;
    // Lets what was sent last (the notes-off of a reset) leave before the
    // port goes, as long as the server takes it.
    void drain() const;

    jack_client_t* client_;
    jack_port_t* port_;
    const std::string destination_;
    // Each message as a header and its bytes; written by one sender at a
    // time, read by the JACK process thread.
    jack_ringbuffer_t* ring_;
    CycleClock clock_;
    bool active_ = false;
    std::atomic<uint64_t> cycles_{0};
    std::atomic<bool> gone_{false};
};

} // namespace platform::jack_backend
