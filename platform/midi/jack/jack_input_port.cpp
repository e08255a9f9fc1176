/*
 * Opens a JACK client with one MIDI input port, connects a named source to it and passes the
 * events of each process cycle to the sink. connect() runs once; after activation libjack's
 * process thread reaches cycle() through the shared Life, whose clock turns frames into moments. A
 * failed set-up undoes nothing itself: open() drops the object, and the destructor closes whatever
 * client was opened.
 */
#include "platform/midi/jack/jack_input_port.h"

#include "platform/midi/client_name.h"
#include "platform/midi/jack/client_close.h"
#include "platform/midi/jack/jack_client.h"
#include "platform/midi/jack/server_events.h"
#include "platform/midi/short_message.h"

#include <jack/midiport.h>

namespace platform::jack_backend {

std::unique_ptr<JackInputPort> JackInputPort::open(const std::string& sourcePort,
                                                   midi_backend::InputSink& sink) {
    // Made before its client: libjack's threads, started as the client
    // opens, then see all of it.
    auto opened = std::make_unique<JackInputPort>(sourcePort, sink);
    if (!opened->connect()) return nullptr;
    return opened;
}

JackInputPort::JackInputPort(std::string source, midi_backend::InputSink& sink)
    : life_(std::make_shared<Life>(*this)), source_(std::move(source)), sink_(sink) {}

bool JackInputPort::connect() {
    client_ = openClient(midi_backend::kClientName);
    if (client_ == nullptr || jack_port_by_name(client_, source_.c_str()) == nullptr) {
        return false;
    }
    port_ = jack_port_register(client_, "MIDI in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (port_ == nullptr) return false;
    life_->clock.setSampleRate(jack_get_sample_rate(client_));
    noticeShutdown(client_, life_->gone);
    life_->awaitCyclesFrom(monotonicNowNs());
    // JACK takes callbacks only while the client is inactive, and connects ports only once it is
    // active, so the order matters; the first failure skips the rest.
    return followFrames(client_, life_->clock) &&
           jack_set_process_callback(client_, &Life::process, life_.get()) == 0 &&
           jack_activate(client_) == 0 &&
           jack_connect(client_, source_.c_str(), jack_port_name(port_)) == 0;
}

JackInputPort::~JackInputPort() {
    life_->letGo();
    // The process callback holds only a raw pointer to the life, so the close is handed the shared
    // one.
    if (client_ != nullptr) (void)closeWithin(client_, life_, life_->closeLimit());
}

bool JackInputPort::lost() const noexcept {
    // Once the server is gone the client must not be asked anything.
    if (life_->gone.load(std::memory_order_acquire)) return true;
    return jack_port_by_name(client_, source_.c_str()) == nullptr;
}

void JackInputPort::cycle(jack_nframes_t frames, int64_t nowNs, int64_t /*gapNs*/) noexcept {
    const jack_nframes_t start = jack_last_frame_time(client_);
    life_->clock.cycleBegan(start, nowNs);
    void* buffer = jack_port_get_buffer(port_, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t n = 0; n < count; ++n) {
        jack_midi_event_t event;
        // An empty event has no first byte to test below.
        if (jack_midi_event_get(&event, buffer, n) != 0 || event.size == 0) continue;
        // A JACK event is always a whole message.
        if (event.buffer[0] == 0xF0) {
            sink_.receivedLong(event.buffer, event.size);
        } else {
            // event.time counts from the cycle's start: with start 48000 and time 64, the moment
            // is that of frame 48064.
            sink_.receivedShort(midi_backend::packShortMessage(event.buffer, event.size),
                                sink_.millisecondsSinceStart(),
                                life_->clock.momentOf(start + event.time));
        }
    }
}

} // namespace platform::jack_backend
