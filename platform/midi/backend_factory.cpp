/*
 * Turns a backend name into a backend object by exact, case-sensitive comparison, so "ALSA" or a
 * name with a space around it finds nothing.
 */
#include "platform/midi/backend_factory.h"

#include "platform/midi/jack/jack_backend.h"
#include "platform/midi/keyboard/keyboard_backend.h"
#include "platform/midi/rtmidi/rtmidi_backend.h"
#include "platform/midi/synth/synth_backend.h"
#include "platform/midi/virtual/virtual_backend.h"

namespace platform::midi_backend {

std::shared_ptr<MidiBackend> makeBackend(std::string_view name) {
    if (name == "alsa") return rtmidi_backend::RtMidiBackend::start(RtMidi::LINUX_ALSA);
    if (name == "jack") return jack_backend::JackBackend::start();
    if (name == "synth") return synth_backend::backend();
    if (name == "keyboard") return keyboard_backend::backend();
    if (name == "virtual") return virtual_midi::backend();
    // Callers have to expect null; the device registry skips such a backend and lists no devices
    // for it.
    return nullptr;
}

} // namespace platform::midi_backend
