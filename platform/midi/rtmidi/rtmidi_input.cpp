/*
 * Connects one named system MIDI port to a sink. Opening makes a client, finds the port by name,
 * installs the callback and only then opens the port; from there RtMidi calls back for each
 * message, which goes on whole as a long message or packed as a short one. The sink is held by
 * reference and must outlive the connection.
 */
#include "platform/timer/timer.h"
#include "platform/midi/rtmidi/rtmidi_input.h"

#include "platform/midi/rtmidi/rtmidi_ports.h"
#include "platform/midi/short_message.h"

namespace platform::rtmidi_backend {

std::unique_ptr<RtMidiInputConnection> RtMidiInputConnection::open(RtMidi::Api api,
                                                                   const std::string& portName,
                                                                   midi_backend::InputSink& sink) {
    auto in = makeClient<RtMidiIn>(api);
    if (!in) return nullptr;
    auto port = findPort(*in, portName);
    if (!port) return nullptr;
    auto connection = std::make_unique<RtMidiInputConnection>(std::move(in), sink);
    connection->in_->openPort(*port, "MIDI in");
    // RtMidi's errors are swallowed by the client's error callback, so a failed openPort shows
    // only here.
    if (!connection->in_->isPortOpen()) return nullptr;
    return connection;
}

RtMidiInputConnection::RtMidiInputConnection(std::unique_ptr<RtMidiIn> in,
                                             midi_backend::InputSink& sink)
    : in_(std::move(in)), sink_(sink) {
    // Before the port opens, so that nothing ever lands in RtMidi's own queue.
    in_->setCallback(&RtMidiInputConnection::received, this);
    // RtMidi drops system exclusive, timing and active sensing unless told otherwise.
    in_->ignoreTypes(false, false, false);
}

RtMidiInputConnection::~RtMidiInputConnection() {
    // Closed while the callback is still set, the reverse of opening.
    in_->closePort();
    in_->cancelCallback();
}

void RtMidiInputConnection::received(double /*deltaSeconds*/, std::vector<unsigned char>* message,
                                     void* user) {
    auto& sink = static_cast<RtMidiInputConnection*>(user)->sink_;
    if (message->empty()) return;
    if ((*message)[0] == 0xF0) {
        sink.receivedLong(message->data(), message->size());
        return;
    }
    // The bytes 90 3C 64 become 0x00643C90.
    uint32_t packed = midi_backend::packShortMessage(message->data(), message->size());
    sink.receivedShort(packed, sink.millisecondsSinceStart(), timeGetTimeNs());
}

} // namespace platform::rtmidi_backend
