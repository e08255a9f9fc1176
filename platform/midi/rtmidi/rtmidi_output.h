#pragma once

#include "platform/midi/midi_backend.h"
#include "platform/mpsc_ring.h"
#include "platform/midi/rtmidi/message_port.h"

#include <RtMidi.h>
#include <atomic>
#include <memory>
#include <string>

namespace platform::rtmidi_backend {

// A port takes one sender at a time, and the timer thread must not wait: a
// sender queues its message and sends the queue unless another thread is
// sending already, which then sends it too.
class RtMidiOutputConnection final : public midi_backend::OutputConnection {
public:
    [[nodiscard]] static std::unique_ptr<RtMidiOutputConnection>
    open(RtMidi::Api api, const std::string& portName, midi_backend::LongMessageSink& sink);

    RtMidiOutputConnection(std::unique_ptr<MessagePort> port, midi_backend::LongMessageSink& sink);

    bool sendShort(uint32_t message) noexcept override;
    void sendLong(MIDIHDR* header) override;
    void reset() override;

private:
    void sendQueued() noexcept;
    void sendNow(uint32_t message) noexcept;

    std::unique_ptr<MessagePort> port_;
    midi_backend::LongMessageSink& sink_;
    MpscRing<uint32_t, 1024> queued_;
    std::atomic<bool> sending_{false};
};

} // namespace platform::rtmidi_backend
