/*
 * Opens an output port by name and wraps its RtMidi client as a MessagePort that sends raw bytes.
 * The wrapper owns the client and closes the port when destroyed.
 */
#include "platform/midi/rtmidi/rtmidi_output.h"

#include "platform/midi/rtmidi/rtmidi_ports.h"

namespace platform::rtmidi_backend {
namespace {

class RtMidiPort final : public midi_backend::MessagePort {
public:
    explicit RtMidiPort(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {}
    ~RtMidiPort() override { out_->closePort(); }

    void send(const uint8_t* bytes, size_t length) noexcept override {
        // Can stay noexcept because RtMidi reports errors to the callback set by makeClient
        // instead of throwing.
        out_->sendMessage(bytes, length);
    }

private:
    std::unique_ptr<RtMidiOut> out_;
};

} // namespace

std::unique_ptr<midi_backend::MessagePort> openRtMidiPort(RtMidi::Api api,
                                                          const std::string& portName) {
    auto out = makeClient<RtMidiOut>(api);
    if (!out) return nullptr;
    auto port = findPort(*out, portName);
    if (!port) return nullptr;
    out->openPort(*port, "MIDI out");
    // openPort returns nothing, so this is how a failed open is noticed.
    if (!out->isPortOpen()) return nullptr;
    return std::make_unique<RtMidiPort>(std::move(out));
}

} // namespace platform::rtmidi_backend
