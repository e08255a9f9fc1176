/*
 * Lets a test create virtual devices, feed and stall them, and read what they received, by the
 * device numbers of the platform's lists. A number is first turned into an index in the virtual
 * backend; one that is not listed or belongs to another backend makes the call do nothing or
 * return an empty result. Input is delivered through the service thread, while an output's history
 * is read on the caller's. Adding or removing devices changes the backend first and refreshes the
 * registry after, so that the refresh finds the change.
 */
#include "platform/midi/virtual_midi.h"

#include "platform/midi/device_registry.h"
#include "platform/midi/service_thread.h"
#include "platform/midi/virtual/virtual_backend.h"
#include "platform/midi/virtual/virtual_connections.h"
#include "platform/timer/timer.h"

#include <stdexcept>
#include <utility>

namespace platform::virtual_midi {
namespace {

using midi_registry::Direction;

// One mark for all devices. The release store in setMark pairs with the acquire load in
// currentMark, so a sender that sees a mark also sees what was done before it was set.
std::atomic<uint64_t> gMark{0};

uint32_t listedNumber(Direction direction, size_t index) {
    auto number = midi_registry::deviceNumber(direction, backend().get(), index);
    if (!number) throw std::logic_error("the virtual MIDI backend is not enabled");
    return *number;
}

std::optional<size_t> virtualIndex(Direction direction, uint32_t device) {
    auto listed = midi_registry::listedDevice(direction, device);
    if (!listed || listed->backend != backend()) return std::nullopt;
    return listed->index;
}

std::shared_ptr<VirtualOutput> virtualOutput(uint32_t device) {
    auto index = virtualIndex(Direction::Output, device);
    return index ? backend()->output(*index) : nullptr;
}

std::shared_ptr<VirtualInput> virtualInput(uint32_t device) {
    auto index = virtualIndex(Direction::Input, device);
    return index ? backend()->input(*index) : nullptr;
}

template <typename Deliver> bool deliver(uint32_t inputDevice, Deliver toSink) {
    auto device = virtualInput(inputDevice);
    if (!device) return false;
    bool delivered = false;
    // The caller is blocked until this has run, so the locals captured by reference outlive it.
    // The sink is checked and called under deliverMutex because a close clears it under the same
    // lock.
    midi_service::runAndWait([&] {
        std::lock_guard lock(device->deliverMutex);
        delivered = !device->unplugged.load() && device->sink != nullptr && toSink(*device->sink);
    });
    return delivered;
}

} // namespace

uint64_t currentMark() noexcept {
    return gMark.load(std::memory_order_acquire);
}

void useOnlyVirtualDevices() {
    midi_registry::enableOnly({"virtual"});
}

uint32_t createOutput(const std::string& name) {
    size_t index = backend()->addOutput(name);
    midi_registry::refresh();
    return listedNumber(Direction::Output, index);
}

uint32_t createInput(const std::string& name) {
    size_t index = backend()->addInput(name);
    midi_registry::refresh();
    return listedNumber(Direction::Input, index);
}

void removeAll() {
    backend()->removeAll();
    midi_registry::refresh();
}

void setMark(uint64_t mark) {
    gMark.store(mark, std::memory_order_release);
}

std::vector<ReceivedMessage> receivedBy(uint32_t outputDevice) {
    auto device = virtualOutput(outputDevice);
    if (!device) return {};
    std::lock_guard lock(device->historyMutex);
    device->collect();
    return device->history;
}

std::vector<ReceivedMessage> takeReceived(uint32_t outputDevice) {
    auto device = virtualOutput(outputDevice);
    if (!device) return {};
    std::lock_guard lock(device->historyMutex);
    // If collect throws over lost messages, the history is not emptied, and the next call returns
    // what did arrive.
    device->collect();
    return std::exchange(device->history, {});
}

unsigned resetCount(uint32_t outputDevice) {
    auto device = virtualOutput(outputDevice);
    return device ? device->resets.load() : 0;
}

void setLongCompletion(uint32_t outputDevice, LongCompletion mode) {
    if (auto device = virtualOutput(outputDevice)) device->completion.store(mode);
}

unsigned completeLongMessages(uint32_t outputDevice) {
    auto device = virtualOutput(outputDevice);
    if (!device) return 0;
    unsigned handedBack = 0;
    {
        // Let go before waitIdle: a callback being waited for may reset or close the output, which
        // needs this lock.
        std::lock_guard lock(device->openMutex);
        if (device->open != nullptr) handedBack = device->open->handBackHeld();
    }
    midi_service::waitIdle();
    return handedBack;
}

void holdSends(uint32_t outputDevice, bool hold) {
    if (auto device = virtualOutput(outputDevice)) {
        // Held senders sleep until the flag leaves true and need the notify to look again; with
        // hold true they go back to sleep.
        device->holdingSends.store(hold);
        device->holdingSends.notify_all();
    }
}

unsigned heldSenders(uint32_t outputDevice) {
    auto device = virtualOutput(outputDevice);
    return device ? device->heldSenders.load() : 0;
}

bool deliverShort(uint32_t inputDevice, uint32_t message, uint32_t timestampMs) {
    return deliver(inputDevice, [&](midi_backend::InputSink& sink) {
        return sink.receivedShort(message, timestampMs, timeGetTimeNs());
    });
}

bool deliverLong(uint32_t inputDevice, const std::vector<uint8_t>& bytes) {
    return deliver(inputDevice, [&](midi_backend::InputSink& sink) {
        return sink.receivedLong(bytes.data(), bytes.size());
    });
}

void unplug(uint32_t device, bool output, const std::string& reason) {
    if (output) {
        if (auto found = virtualOutput(device)) {
            {
                // Written before the flag goes up, so whoever sees lost() turn true through this
                // call finds the reason in place.
                std::lock_guard lock(found->openMutex);
                found->lossReason = reason;
            }
            found->unplugged.store(true);
        }
    } else if (auto found = virtualInput(device)) {
        found->unplugged.store(true);
    }
}

void failOpens(uint32_t device, std::exception_ptr failure) {
    // The number is looked up among outputs only. Later opens meet the failure; a connection
    // already open is not touched.
    if (auto found = virtualOutput(device)) {
        std::lock_guard lock(found->openMutex);
        found->openFailure = std::move(failure);
    }
}

void waitIdle() {
    midi_service::waitIdle();
}

} // namespace platform::virtual_midi
