#pragma once

// The computer keyboard as one input device (platform/midi/computer_keyboard.h).

#include "platform/midi/midi_backend.h"

#include <memory>

namespace platform::keyboard_backend {

class KeyboardBackend final : public midi_backend::MidiBackend {
public:
    std::vector<std::string> outputNames() override;
    std::vector<std::string> inputNames() override;
    std::unique_ptr<midi_backend::OutputConnection>
    openOutput(size_t index, const std::string& name, midi_backend::LongMessageSink& sink) override;
    // Null while the device is open already.
    std::unique_ptr<midi_backend::InputConnection>
    openInput(size_t index, const std::string& name, midi_backend::InputSink& sink) override;
};

[[nodiscard]] std::shared_ptr<KeyboardBackend> backend();

} // namespace platform::keyboard_backend
