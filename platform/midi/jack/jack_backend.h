#pragma once

// MIDI ports of a running JACK server, through clients of our own: one per
// open device, so that each has its own process callback.

#include "platform/midi/midi_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::jack_backend {

class JackBackend final : public midi_backend::MidiBackend {
public:
    // Null when no JACK server takes clients. Lists the ports once.
    [[nodiscard]] static std::shared_ptr<JackBackend> start();

    JackBackend(std::vector<std::string> outputs, std::vector<std::string> inputs);

    std::vector<std::string> outputNames() override { return outputs_; }
    std::vector<std::string> inputNames() override { return inputs_; }
    std::unique_ptr<midi_backend::OutputConnection>
    openOutput(size_t index, const std::string& name, midi_backend::LongMessageSink& sink) override;
    std::unique_ptr<midi_backend::InputConnection>
    openInput(size_t index, const std::string& name, midi_backend::InputSink& sink) override;

private:
    // Full port names (client:port): the ports we can send to and receive from.
    std::vector<std::string> outputs_;
    std::vector<std::string> inputs_;
};

} // namespace platform::jack_backend
