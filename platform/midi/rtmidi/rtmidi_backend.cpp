/*
 * Lists the system's MIDI ports through two long-lived RtMidi clients and opens each connection on
 * a fresh client of its own. start() checks that the API can run, makes both listing clients and
 * hands out a backend only when it has both. The open calls then need just the API and the port's
 * name.
 */
#include "platform/midi/rtmidi/rtmidi_backend.h"

#include "platform/midi/message_port_output.h"
#include "platform/midi/rtmidi/rtmidi_input.h"
#include "platform/midi/rtmidi/rtmidi_output.h"
#include "platform/midi/rtmidi/rtmidi_ports.h"

#include <unistd.h>

namespace platform::rtmidi_backend {
namespace {

// JACK has a backend of its own (platform/midi/jack).
bool canStart(RtMidi::Api api) {
    // Checked first: RtMidi complains on the terminal before it gives up.
    if (api == RtMidi::LINUX_ALSA) return access("/dev/snd/seq", R_OK | W_OK) == 0;
    // Every API but LINUX_ALSA is turned down, so start() returns null for it without making a
    // client.
    return false;
}

} // namespace

std::shared_ptr<RtMidiBackend> RtMidiBackend::start(RtMidi::Api api) {
    if (!canStart(api)) return nullptr;
    auto outputs = makeClient<RtMidiOut>(api);
    auto inputs = makeClient<RtMidiIn>(api);
    if (!outputs || !inputs) return nullptr; // the service is there but refuses clients
    return std::make_shared<RtMidiBackend>(api, std::move(outputs), std::move(inputs));
}

RtMidiBackend::RtMidiBackend(RtMidi::Api api, std::unique_ptr<RtMidiOut> outputs,
                             std::unique_ptr<RtMidiIn> inputs)
    : api_(api), outputs_(std::move(outputs)), inputs_(std::move(inputs)) {}

std::vector<std::string> RtMidiBackend::outputNames() {
    // Asks RtMidi again on each call, so ports plugged in or removed since the last listing show
    // up.
    return portNames(*outputs_);
}

std::vector<std::string> RtMidiBackend::inputNames() {
    return portNames(*inputs_);
}

std::unique_ptr<midi_backend::OutputConnection>
RtMidiBackend::openOutput(size_t /*index*/, const std::string& name,
                          midi_backend::LongMessageSink& sink) {
    // The index is ignored because it may point to another port by now; the name is looked up in a
    // new listing.
    auto port = openRtMidiPort(api_, name);
    if (!port) return nullptr;
    return std::make_unique<midi_backend::MessagePortOutput>(std::move(port), sink);
}

std::unique_ptr<midi_backend::InputConnection>
RtMidiBackend::openInput(size_t /*index*/, const std::string& name, midi_backend::InputSink& sink) {
    return RtMidiInputConnection::open(api_, name, sink);
}

} // namespace platform::rtmidi_backend
