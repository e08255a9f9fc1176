#pragma once

// The in-process devices behind platform/midi/virtual_midi.h.

#include "platform/midi/midi_backend.h"
#include "platform/midi/virtual/sent_log.h"
#include "platform/midi/virtual_midi.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::virtual_midi {

class VirtualOutputConnection;

struct VirtualOutput {
    explicit VirtualOutput(std::string deviceName) : name(std::move(deviceName)) {}

    // Moves what senders logged into the history; the caller holds historyMutex.
    // Throws std::overflow_error if senders found the log full since the last
    // look: a test must not pass on lost messages.
    void collect();

    const std::string name;
    SentLog log;
    std::atomic<uint64_t> lost{0};
    std::atomic<bool> unplugged{false};
    std::atomic<unsigned> resets{0};
    std::atomic<LongCompletion> completion{LongCompletion::Immediate};
    std::atomic<bool> holdingSends{false};
    std::atomic<unsigned> heldSenders{0};
    std::mutex historyMutex;
    std::vector<ReceivedMessage> history;
    std::mutex openMutex;
    VirtualOutputConnection* open = nullptr;
    std::exception_ptr openFailure; // under openMutex
    std::string lossReason;         // under openMutex
};

struct VirtualInput {
    explicit VirtualInput(std::string deviceName) : name(std::move(deviceName)) {}

    const std::string name;
    std::atomic<bool> unplugged{false};
    // Held while a message is delivered, so that a closing connection waits
    // for it and its sink is never called after the close.
    std::mutex deliverMutex;
    midi_backend::InputSink* sink = nullptr;
};

class VirtualBackend final : public midi_backend::MidiBackend {
public:
    std::vector<std::string> outputNames() override;
    std::vector<std::string> inputNames() override;
    std::unique_ptr<midi_backend::OutputConnection>
    openOutput(size_t index, const std::string& name, midi_backend::LongMessageSink& sink) override;
    std::unique_ptr<midi_backend::InputConnection>
    openInput(size_t index, const std::string& name, midi_backend::InputSink& sink) override;

    size_t addOutput(const std::string& name);
    size_t addInput(const std::string& name);
    void removeAll();
    [[nodiscard]] std::shared_ptr<VirtualOutput> output(size_t index);
    [[nodiscard]] std::shared_ptr<VirtualInput> input(size_t index);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<VirtualOutput>> outputs_;
    std::vector<std::shared_ptr<VirtualInput>> inputs_;
};

[[nodiscard]] std::shared_ptr<VirtualBackend> backend();

// The mark recorded with every message from now on.
[[nodiscard]] uint64_t currentMark() noexcept;

} // namespace platform::virtual_midi
