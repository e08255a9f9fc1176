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

    // Each at its due time one driver buffer later, to FluidSynth's block
    // (synth_engine.h); without a time, due now.
    bool sendShort(uint32_t message) noexcept override;
    bool sendShortAt(uint32_t message, int64_t dueNs) noexcept override;
    [[nodiscard]] bool placesInTime() const noexcept override { return true; }
    // Asynchronous: the audio side does it before the next block it makes.
    void cancelScheduled() noexcept override;
    [[nodiscard]] bool hasScheduled() const noexcept override;
    // The bytes are copied into the queue, so the header comes back at once.
    // Due now: it sounds after what was sent before it for now, and before
    // what follows it.
    void sendLong(MIDIHDR* header) override;
    void reset() override;
    // Its samples no longer reach anyone: the audio file could not be written.
    [[nodiscard]] bool lost() const noexcept override { return audio_ && audio_->failed(); }
    [[nodiscard]] std::string lossReason() const override;

private:
    std::unique_ptr<SynthEngine> engine_;
    std::unique_ptr<AudioOutput> audio_; // after the engine: the sound stops before it goes
    midi_backend::LongMessageSink& sink_;
    SysexAssembler sysex_;
};

} // namespace platform::synth_backend
