#pragma once

#include "platform/midi/message_port.h"
#include "platform/midi/midi_backend.h"
#include "platform/mpsc_ring.h"

#include <atomic>
#include <memory>

namespace platform::midi_backend {

// A port takes one sender at a time, and the timer thread must not wait: a
// sender queues its message and sends the queue unless another thread is
// sending already, which then sends it too.
class MessagePortOutput final : public OutputConnection {
public:
    MessagePortOutput(std::unique_ptr<MessagePort> port, LongMessageSink& sink);

    bool sendShort(uint32_t message) noexcept override;
    void sendLong(MIDIHDR* header) override;
    void reset() override;
    bool lost() const noexcept override { return port_->lost(); }

private:
    void sendQueued() noexcept;
    void sendNow(uint32_t message) noexcept;

    std::unique_ptr<MessagePort> port_;
    LongMessageSink& sink_;
    MpscRing<uint32_t, 1024> queued_;
    std::atomic<bool> sending_{false};
};

} // namespace platform::midi_backend
