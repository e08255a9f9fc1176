#include "platform/midi/rtmidi/rtmidi_output.h"

#include "platform/midi/rtmidi/jack_output_port.h"
#include "platform/midi/rtmidi/rtmidi_ports.h"
#include "platform/midi/rtmidi/short_message.h"

#include <thread>

namespace platform::rtmidi_backend {
namespace {

class RtMidiPort final : public MessagePort {
public:
    explicit RtMidiPort(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {}
    ~RtMidiPort() override { out_->closePort(); }

    void send(const uint8_t* bytes, size_t length) noexcept override {
        out_->sendMessage(bytes, length);
    }

private:
    std::unique_ptr<RtMidiOut> out_;
};

std::unique_ptr<MessagePort> openRtMidiPort(RtMidi::Api api, const std::string& portName) {
    auto out = makeClient<RtMidiOut>(api);
    if (!out) return nullptr;
    auto port = findPort(*out, portName);
    if (!port) return nullptr;
    out->openPort(*port, "MIDI out");
    if (!out->isPortOpen()) return nullptr;
    return std::make_unique<RtMidiPort>(std::move(out));
}

} // namespace

std::unique_ptr<RtMidiOutputConnection>
RtMidiOutputConnection::open(RtMidi::Api api, const std::string& portName,
                             midi_backend::LongMessageSink& sink) {
    std::unique_ptr<MessagePort> port =
        api == RtMidi::UNIX_JACK ? JackOutputPort::open(portName) : openRtMidiPort(api, portName);
    if (!port) return nullptr;
    return std::make_unique<RtMidiOutputConnection>(std::move(port), sink);
}

RtMidiOutputConnection::RtMidiOutputConnection(std::unique_ptr<MessagePort> port,
                                               midi_backend::LongMessageSink& sink)
    : port_(std::move(port)), sink_(sink) {}

bool RtMidiOutputConnection::sendShort(uint32_t message) noexcept {
    if (shortMessageLength(static_cast<uint8_t>(message)) == 0) return false;
    if (!queued_.push(message)) return false;
    sendQueued();
    return true;
}

void RtMidiOutputConnection::sendQueued() noexcept {
    // A message queued while the sender was handing its turn on is seen by the
    // second look; its own sender found the turn taken and left it to us.
    do {
        if (sending_.exchange(true, std::memory_order_seq_cst)) return;
        queued_.drain([this](uint32_t message) { sendNow(message); });
        sending_.store(false, std::memory_order_seq_cst);
    } while (queued_.hasReady());
}

void RtMidiOutputConnection::sendNow(uint32_t message) noexcept {
    uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                        static_cast<uint8_t>(message >> 16)};
    port_->send(bytes, shortMessageLength(bytes[0]));
}

void RtMidiOutputConnection::sendLong(MIDIHDR* header) {
    // The user-interface thread may wait its turn; short messages queued
    // before it go first.
    while (sending_.exchange(true, std::memory_order_seq_cst)) std::this_thread::yield();
    queued_.drain([this](uint32_t message) { sendNow(message); });
    port_->send(header->data, header->bufferLength);
    sending_.store(false, std::memory_order_seq_cst);
    if (queued_.hasReady()) sendQueued();
    sink_.longMessageDone(header);
}

void RtMidiOutputConnection::reset() {
    constexpr uint32_t kSustainOff = 0x0040B0;
    constexpr uint32_t kAllSoundOff = 0x0078B0;
    for (uint32_t channel = 0; channel < 16; ++channel) {
        (void)sendShort(kSustainOff | channel);
        (void)sendShort(kAllSoundOff | channel);
    }
}

} // namespace platform::rtmidi_backend
