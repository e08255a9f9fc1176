#pragma once

#include "platform/midi/message_port.h"

#include <RtMidi.h>
#include <memory>
#include <string>

namespace platform::rtmidi_backend {

// A port of the system's MIDI service through RtMidi; null when it is not there.
[[nodiscard]] std::unique_ptr<midi_backend::MessagePort>
openRtMidiPort(RtMidi::Api api, const std::string& portName);

} // namespace platform::rtmidi_backend
