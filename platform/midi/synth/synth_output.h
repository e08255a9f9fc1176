#pragma once

// The built-in synthesizer as an output device.

#include "platform/midi/midi_backend.h"
#include "platform/midi/synth/audio_output.h"
#include "platform/midi/synth/synth_engine.h"
#include "platform/midi/synth/sysex_assembler.h"

#include <memory>

namespace platform::synth_backend {

class SynthOutput final : public midi_backend::OutputConnection {
public:
    SynthOutput(std::unique_ptr<SynthEngine> engine, midi_backend::LongMessageSink& sink);

    // Until then nothing renders but a caller of engine().render.
    void play(std::unique_ptr<AudioOutput> audio) { audio_ = std::move(audio); }
    [[nodiscard]] SynthEngine& engine() { return *engine_; }

    bool sendShort(uint32_t message) noexcept override;
    // The bytes are copied into the queue, so the header comes back at once;
    // what follows the message is queued after it and sounds after it.
    void sendLong(MIDIHDR* header) override;
    void reset() override;

private:
    std::unique_ptr<SynthEngine> engine_;
    std::unique_ptr<AudioOutput> audio_; // after the engine: the sound stops before it goes
    midi_backend::LongMessageSink& sink_;
    SysexAssembler sysex_;
};

} // namespace platform::synth_backend
