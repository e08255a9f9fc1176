#pragma once

#include "platform/midi/midi_backend.h"

#include <RtMidi.h>
#include <memory>
#include <string>
#include <vector>

namespace platform::rtmidi_backend {

// Messages come through RtMidi's callback on its own thread straight to the
// sink; RtMidi's input queue is never used.
class RtMidiInputConnection final : public midi_backend::InputConnection {
public:
    [[nodiscard]] static std::unique_ptr<RtMidiInputConnection>
    open(RtMidi::Api api, const std::string& portName, midi_backend::InputSink& sink);

    RtMidiInputConnection(std::unique_ptr<RtMidiIn> in, midi_backend::InputSink& sink);
    ~RtMidiInputConnection() override;

private:
    static void received(double deltaSeconds, std::vector<unsigned char>* message, void* user);

    std::unique_ptr<RtMidiIn> in_;
    midi_backend::InputSink& sink_;
};

} // namespace platform::rtmidi_backend
