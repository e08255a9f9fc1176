#pragma once

// MIDI ports of the system through RtMidi: the ALSA sequencer.

#include "platform/midi/midi_backend.h"

#include <RtMidi.h>
#include <memory>

namespace platform::rtmidi_backend {

class RtMidiBackend final : public midi_backend::MidiBackend {
public:
    // Null when the API cannot start here (no sequencer device).
    [[nodiscard]] static std::shared_ptr<RtMidiBackend> start(RtMidi::Api api);

    RtMidiBackend(RtMidi::Api api, std::unique_ptr<RtMidiOut> outputs,
                  std::unique_ptr<RtMidiIn> inputs);

    std::vector<std::string> outputNames() override;
    std::vector<std::string> inputNames() override;
    std::unique_ptr<midi_backend::OutputConnection>
    openOutput(size_t index, const std::string& name, midi_backend::LongMessageSink& sink) override;
    std::unique_ptr<midi_backend::InputConnection>
    openInput(size_t index, const std::string& name, midi_backend::InputSink& sink) override;

private:
    RtMidi::Api api_;
    // Clients without ports of their own, kept for listing.
    std::unique_ptr<RtMidiOut> outputs_;
    std::unique_ptr<RtMidiIn> inputs_;
};

} // namespace platform::rtmidi_backend
