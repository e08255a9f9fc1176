#include "platform/midi/jack/jack_input_port.h"

#include "platform/midi/client_name.h"
#include "platform/midi/jack/jack_client.h"
#include "platform/midi/jack/server_events.h"
#include "platform/midi/short_message.h"

#include <jack/midiport.h>

namespace platform::jack_backend {

std::unique_ptr<JackInputPort> JackInputPort::open(const std::string& sourcePort,
                                                   midi_backend::InputSink& sink) {
    jack_client_t* client = openClient(midi_backend::kClientName);
    if (client == nullptr) return nullptr;
    jack_port_t* port = nullptr;
    if (jack_port_by_name(client, sourcePort.c_str()) != nullptr) {
        port = jack_port_register(client, "MIDI in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }
    if (port == nullptr) {
        jack_client_close(client);
        return nullptr;
    }
    auto opened = std::make_unique<JackInputPort>(client, port, sourcePort, sink);
    noticeShutdown(client, opened->gone_);
    if (!followFrames(client, opened->clock_) ||
        jack_set_process_callback(client, &JackInputPort::process, opened.get()) != 0 ||
        jack_activate(client) != 0 ||
        jack_connect(client, sourcePort.c_str(), jack_port_name(port)) != 0) {
        return nullptr;
    }
    return opened;
}

JackInputPort::JackInputPort(jack_client_t* client, jack_port_t* port, std::string source,
                             midi_backend::InputSink& sink)
    : client_(client), port_(port), source_(std::move(source)), sink_(sink),
      clock_(jack_get_sample_rate(client)) {}

JackInputPort::~JackInputPort() {
    jack_client_close(client_);
}

bool JackInputPort::lost() const noexcept {
    // Once the server is gone the client must not be asked anything.
    if (gone_.load(std::memory_order_acquire)) return true;
    return jack_port_by_name(client_, source_.c_str()) == nullptr;
}

int JackInputPort::process(jack_nframes_t frames, void* self) {
    auto& input = *static_cast<JackInputPort*>(self);
    const jack_nframes_t start = jack_last_frame_time(input.client_);
    input.clock_.cycleBegan(start, monotonicNowNs());
    void* buffer = jack_port_get_buffer(input.port_, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t n = 0; n < count; ++n) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, n) != 0 || event.size == 0) continue;
        // A JACK event is always a whole message.
        if (event.buffer[0] == 0xF0) {
            input.sink_.receivedLong(event.buffer, event.size);
        } else {
            input.sink_.receivedShort(midi_backend::packShortMessage(event.buffer, event.size),
                                      input.sink_.millisecondsSinceStart(),
                                      input.clock_.momentOf(start + event.time));
        }
    }
    return 0;
}

} // namespace platform::jack_backend
