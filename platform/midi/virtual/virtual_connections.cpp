/*
 * Carries what a sender hands an open virtual output into the device's log, and ties an input's
 * sink to its device while the connection lives. Constructors enter the connection or the sink in
 * the device, and destructors take it out. Short messages go through record. Long ones are copied,
 * and their headers go back to the sink at once or, in Manual mode, wait in held_ until a reset, a
 * close or completeLongMessages.
 */
#include "platform/midi/virtual/virtual_connections.h"

#include "platform/timer/timer.h"

namespace platform::virtual_midi {

VirtualOutputConnection::VirtualOutputConnection(std::shared_ptr<VirtualOutput> device,
                                                 midi_backend::LongMessageSink& sink)
    : device_(std::move(device)), sink_(sink) {
    device_->open = this;
}

VirtualOutputConnection::~VirtualOutputConnection() {
    std::lock_guard lock(device_->openMutex);
    // The sink gets its headers back while the device still knows this connection, and before
    // held_ is destroyed with it.
    handBackHeld();
    device_->open = nullptr;
}

bool VirtualOutputConnection::sendShort(uint32_t message) noexcept {
    return record(message, std::nullopt);
}

bool VirtualOutputConnection::sendShortAt(uint32_t message, int64_t dueNs) noexcept {
    return record(message, dueNs);
}

bool VirtualOutputConnection::record(uint32_t message, std::optional<int64_t> dueNs) noexcept {
    if (device_->holdingSends.load(std::memory_order_acquire)) {
        device_->heldSenders.fetch_add(1);
        // Asleep, not spinning: a real-time sender thread held here would
        // keep the rest of the machine from running.
        while (device_->holdingSends.load(std::memory_order_acquire))
            device_->holdingSends.wait(true, std::memory_order_acquire);
        device_->heldSenders.fetch_sub(1);
    }
    // Looked at after the wait, so a device unplugged while the sender was held refuses the
    // message. The arrival time is taken after it too: a message due at 5000000 and let go at
    // 9000000 is logged with both numbers, which shows the delay.
    if (device_->unplugged.load(std::memory_order_acquire)) return false;
    const int64_t receivedNs = timeGetTimeNs();
    SentMessage sent{message, currentMark(), dueNs.value_or(receivedNs), receivedNs, nullptr};
    if (device_->log.push(sent)) return true;
    device_->lost.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void VirtualOutputConnection::sendLong(MIDIHDR* header) {
    if (!device_->unplugged.load(std::memory_order_acquire)) {
        const int64_t receivedNs = timeGetTimeNs();
        // The bytes are copied because the header goes back to its owner, who may reuse the buffer
        // before the log is read.
        SentMessage sent{0, currentMark(), receivedNs, receivedNs,
                         std::make_unique<std::vector<uint8_t>>(
                             header->data, header->data + header->bufferLength)};
        if (!device_->log.push(sent)) {
            device_->lost.fetch_add(1, std::memory_order_relaxed);
        } else if (device_->completion.load(std::memory_order_acquire) == LongCompletion::Manual) {
            std::lock_guard lock(device_->openMutex);
            held_.push_back(header);
            return;
        }
    }
    // Reached when the device is unplugged, the log is full or completion is Immediate, so a
    // message that was not logged still returns its header.
    sink_.longMessageDone(header);
}

void VirtualOutputConnection::reset() {
    device_->resets.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(device_->openMutex);
    handBackHeld();
}

bool VirtualOutputConnection::lost() const noexcept {
    return device_->unplugged.load(std::memory_order_acquire);
}

std::string VirtualOutputConnection::lossReason() const {
    std::lock_guard lock(device_->openMutex);
    return device_->lossReason;
}

unsigned VirtualOutputConnection::handBackHeld() {
    // The sink is called under openMutex, so it must not take that lock on this thread, as reset()
    // and lossReason() do.
    for (MIDIHDR* header : held_) sink_.longMessageDone(header);
    auto count = static_cast<unsigned>(held_.size());
    held_.clear();
    return count;
}

VirtualInputConnection::VirtualInputConnection(std::shared_ptr<VirtualInput> device,
                                               midi_backend::InputSink& sink)
    : device_(std::move(device)) {
    device_->sink = &sink;
}

VirtualInputConnection::~VirtualInputConnection() {
    std::lock_guard lock(device_->deliverMutex);
    device_->sink = nullptr;
}

} // namespace platform::virtual_midi
