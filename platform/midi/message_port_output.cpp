/*
 * Passes short and long messages from several threads to a port that takes one sender at a time.
 * Short messages go through a ring, and whoever holds the turn, the sending_ flag, empties it into
 * the port. Long messages and cancels wait for the turn instead, and look at the ring again after
 * giving it up.
 */
#include "platform/midi/message_port_output.h"

#include "platform/midi/short_message.h"

#include <thread>

namespace platform::midi_backend {

MessagePortOutput::MessagePortOutput(std::unique_ptr<MessagePort> port, LongMessageSink& sink)
    : port_(std::move(port)), sink_(sink) {}

bool MessagePortOutput::sendShort(uint32_t message) noexcept {
    return queue({message, std::nullopt});
}

bool MessagePortOutput::sendShortAt(uint32_t message, int64_t dueNs) noexcept {
    return queue({message, dueNs});
}

// True means queued, not yet sent: another thread may hold the turn and send it later.
bool MessagePortOutput::queue(Queued queued) noexcept {
    if (shortMessageLength(static_cast<uint8_t>(queued.message)) == 0) return false;
    if (!queued_.push(queued)) return false;
    sendQueued();
    return true;
}

void MessagePortOutput::sendQueued() noexcept {
    // A message queued while the sender was handing its turn on is seen by the
    // second look; its own sender found the turn taken and left it to us.
    do {
        if (sending_.exchange(true, std::memory_order_seq_cst)) return;
        queued_.drain([this](const Queued& queued) { sendNow(queued); });
        sending_.store(false, std::memory_order_seq_cst);
    } while (queued_.hasReady());
}

void MessagePortOutput::sendNow(const Queued& queued) noexcept {
    const uint32_t message = queued.message;
    // Lowest byte first: 0x5A3C90 becomes 90 3C 5A.
    uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                        static_cast<uint8_t>(message >> 16)};
    const size_t length = shortMessageLength(bytes[0]);
    if (queued.dueNs) {
        port_->sendAt(bytes, length, *queued.dueNs);
    } else {
        port_->send(bytes, length);
    }
}

void MessagePortOutput::waitForTurn() noexcept {
    while (sending_.exchange(true, std::memory_order_seq_cst)) std::this_thread::yield();
    queued_.drain([this](const Queued& queued) { sendNow(queued); });
}

void MessagePortOutput::endTurn() noexcept {
    sending_.store(false, std::memory_order_seq_cst);
    // A sender that queued during this turn has already returned, so its message would otherwise
    // stay until the next send.
    if (queued_.hasReady()) sendQueued();
}

void MessagePortOutput::cancelScheduled() noexcept {
    waitForTurn();
    // Timed messages still in the ring have reached the port by now, so the cancel covers them
    // too.
    port_->cancelScheduled();
    endTurn();
}

void MessagePortOutput::sendLong(MIDIHDR* header) {
    // The user-interface thread may wait its turn.
    waitForTurn();
    port_->sendLong(header->data, header->bufferLength);
    endTurn();
    // Called after the turn is over, so a sink that sends again does not wait for itself.
    sink_.longMessageDone(header);
}

void MessagePortOutput::reset() {
    constexpr uint32_t kSustainOff = 0x0040B0;
    constexpr uint32_t kAllSoundOff = 0x0078B0;
    for (uint32_t channel = 0; channel < 16; ++channel) {
        (void)sendShort(kSustainOff | channel);
        (void)sendShort(kAllSoundOff | channel);
    }
}

} // namespace platform::midi_backend
