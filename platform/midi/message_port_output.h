#pragma once

#include "platform/midi/message_port.h"
#include "platform/midi/midi_backend.h"
#include "platform/mpsc_ring.h"

#include <atomic>
#include <memory>
#include <optional>

namespace platform::midi_backend {

// A port takes one sender at a time, and the timer thread must not wait: a
// sender queues its message and sends the queue unless another thread is
// sending already, which then sends it too.
class MessagePortOutput final : public OutputConnection {
public:
    MessagePortOutput(std::unique_ptr<MessagePort> port, LongMessageSink& sink);

    bool sendShort(uint32_t message) noexcept override;
    bool sendShortAt(uint32_t message, int64_t dueNs) noexcept override;
    bool placesInTime() const noexcept override { return port_->placesInTime(); }
    void cancelScheduled() noexcept override;
    bool hasScheduled() const noexcept override { return port_->hasScheduled(); }
    void sendLong(MIDIHDR* header) override;
    void reset() override;
    bool lost() const noexcept override { return port_->lost(); }
    bool stalled() const noexcept override { return port_->stalled(); }
    MidiOutDropped dropped() const noexcept override { return port_->dropped(); }

private:
    struct Queued {
        uint32_t message = 0;
        std::optional<int64_t> dueNs; // none: as of its sending
    };

    bool queue(Queued queued) noexcept;
    void sendQueued() noexcept;
    void sendNow(const Queued& queued) noexcept;
    // For callers that may wait (not the timer thread): the turn, with the
    // short messages queued before sent first.
    void waitForTurn() noexcept;
    void endTurn() noexcept;

    std::unique_ptr<MessagePort> port_;
    LongMessageSink& sink_;
    MpscRing<Queued, 1024> queued_;
    std::atomic<bool> sending_{false};
};

} // namespace platform::midi_backend
