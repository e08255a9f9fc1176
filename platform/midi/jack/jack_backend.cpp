#include "platform/midi/jack/jack_backend.h"

#include "platform/midi/jack/jack_client.h"
#include "platform/midi/jack/jack_input_port.h"
#include "platform/midi/jack/jack_output_port.h"
#include "platform/midi/message_port_output.h"

namespace platform::jack_backend {
namespace {

// MIDI ports that take data (our outputs) or give it (our inputs).
std::vector<std::string> midiPorts(jack_client_t* client, unsigned long direction) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, direction);
    if (ports == nullptr) return names;
    for (const char** port = ports; *port != nullptr; ++port) names.emplace_back(*port);
    jack_free(ports);
    return names;
}

} // namespace

std::shared_ptr<JackBackend> JackBackend::start() {
    jack_client_t* client = openClient("varnel-probe");
    if (client == nullptr) return nullptr;
    auto backend = std::make_shared<JackBackend>(midiPorts(client, JackPortIsInput),
                                                 midiPorts(client, JackPortIsOutput));
    jack_client_close(client);
    return backend;
}

JackBackend::JackBackend(std::vector<std::string> outputs, std::vector<std::string> inputs)
    : outputs_(std::move(outputs)), inputs_(std::move(inputs)) {}

// Ports come and go between listing and opening, so a port is found again by
// its name, never by its place in the list.
std::unique_ptr<midi_backend::OutputConnection>
JackBackend::openOutput(size_t /*index*/, const std::string& name,
                        midi_backend::LongMessageSink& sink) {
    auto port = JackOutputPort::open(name);
    if (!port) return nullptr;
    return std::make_unique<midi_backend::MessagePortOutput>(std::move(port), sink);
}

std::unique_ptr<midi_backend::InputConnection>
JackBackend::openInput(size_t /*index*/, const std::string& name, midi_backend::InputSink& sink) {
    return JackInputPort::open(name, sink);
}

} // namespace platform::jack_backend
