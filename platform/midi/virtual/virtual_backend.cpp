/*
 * Keeps the in-process MIDI outputs and inputs in two lists and opens connections to them. The
 * lists hold one reference to a device and an open connection another, so removeAll can empty the
 * lists while a connection lives on. The index that addOutput or addInput returns is what the open
 * calls look up later. mutex_ guards the lists; the state of a single device has locks of its own.
 */
#include "platform/midi/virtual/virtual_backend.h"

#include "platform/midi/virtual/virtual_connections.h"

#include <stdexcept>

namespace platform::virtual_midi {

void VirtualOutput::collect() {
    log.drain([this](SentMessage message) {
        ReceivedMessage received;
        received.mark = message.mark;
        received.dueNs = message.dueNs;
        received.receivedNs = message.receivedNs;
        if (message.longBytes) {
            received.isLong = true;
            received.bytes = std::move(*message.longBytes);
        } else {
            received.shortMessage = message.shortMessage;
        }
        history.push_back(std::move(received));
    });
    // The log is drained first, so the messages that did arrive are in the history even when this
    // throws. Setting the count back to 0 makes a loss throw once: the next read succeeds unless
    // more were lost.
    if (uint64_t dropped = lost.exchange(0); dropped != 0) {
        throw std::overflow_error("virtual output \"" + name + "\" lost " +
                                  std::to_string(dropped) + " messages: read it more often");
    }
}

std::vector<std::string> VirtualBackend::outputNames() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& output : outputs_) names.push_back(output->name);
    return names;
}

std::vector<std::string> VirtualBackend::inputNames() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& input : inputs_) names.push_back(input->name);
    return names;
}

std::unique_ptr<midi_backend::OutputConnection>
VirtualBackend::openOutput(size_t index, const std::string& /*name*/,
                           midi_backend::LongMessageSink& sink) {
    auto device = output(index);
    if (!device) return nullptr;
    // output() has already let go of mutex_, so the two locks are not held together here. The
    // constructor sets device->open under this lock, so a second opener finds it set and gets
    // null.
    std::lock_guard lock(device->openMutex);
    if (device->openFailure) std::rethrow_exception(device->openFailure);
    if (device->open != nullptr) return nullptr;
    return std::make_unique<VirtualOutputConnection>(device, sink);
}

std::unique_ptr<midi_backend::InputConnection>
VirtualBackend::openInput(size_t index, const std::string& /*name*/,
                          midi_backend::InputSink& sink) {
    auto device = input(index);
    if (!device) return nullptr;
    std::lock_guard lock(device->deliverMutex);
    if (device->sink != nullptr) return nullptr;
    return std::make_unique<VirtualInputConnection>(device, sink);
}

size_t VirtualBackend::addOutput(const std::string& name) {
    std::lock_guard lock(mutex_);
    outputs_.push_back(std::make_shared<VirtualOutput>(name));
    return outputs_.size() - 1;
}

size_t VirtualBackend::addInput(const std::string& name) {
    std::lock_guard lock(mutex_);
    inputs_.push_back(std::make_shared<VirtualInput>(name));
    return inputs_.size() - 1;
}

void VirtualBackend::removeAll() {
    std::lock_guard lock(mutex_);
    // The flags go up before the lists drop their references: an output connection still open
    // reads its device's flag and refuses messages from then on.
    for (const auto& output : outputs_) output->unplugged.store(true);
    for (const auto& input : inputs_) input->unplugged.store(true);
    outputs_.clear();
    inputs_.clear();
}

std::shared_ptr<VirtualOutput> VirtualBackend::output(size_t index) {
    std::lock_guard lock(mutex_);
    // An index may be older than the last removeAll, so one past the end gives null.
    return index < outputs_.size() ? outputs_[index] : nullptr;
}

std::shared_ptr<VirtualInput> VirtualBackend::input(size_t index) {
    std::lock_guard lock(mutex_);
    return index < inputs_.size() ? inputs_[index] : nullptr;
}

std::shared_ptr<VirtualBackend> backend() {
    static auto instance = std::make_shared<VirtualBackend>();
    return instance;
}

} // namespace platform::virtual_midi
