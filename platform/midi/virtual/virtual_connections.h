#pragma once

#include "platform/midi/midi_backend.h"
#include "platform/midi/virtual/virtual_backend.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform::virtual_midi {

// Built with the device's openMutex held.
class VirtualOutputConnection final : public midi_backend::OutputConnection {
public:
    VirtualOutputConnection(std::shared_ptr<VirtualOutput> device,
                            midi_backend::LongMessageSink& sink);
    ~VirtualOutputConnection() override;

    bool sendShort(uint32_t message) noexcept override;
    bool sendShortAt(uint32_t message, int64_t dueNs) noexcept override;
    void sendLong(MIDIHDR* header) override;
    void reset() override;
    bool lost() const noexcept override;
    std::string lossReason() const override;

    // Hands back the long messages held for a Manual completion; the caller
    // holds the device's openMutex.
    unsigned handBackHeld();

private:
    // A message with no due time is due as it arrives.
    bool record(uint32_t message, std::optional<int64_t> dueNs) noexcept;

    std::shared_ptr<VirtualOutput> device_;
    midi_backend::LongMessageSink& sink_;
    std::vector<MIDIHDR*> held_; // guarded by the device's openMutex
};

// Built with the device's deliverMutex held.
class VirtualInputConnection final : public midi_backend::InputConnection {
public:
    VirtualInputConnection(std::shared_ptr<VirtualInput> device, midi_backend::InputSink& sink);
    ~VirtualInputConnection() override;

private:
    std::shared_ptr<VirtualInput> device_;
};

} // namespace platform::virtual_midi
