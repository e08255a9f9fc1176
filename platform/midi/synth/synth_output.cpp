/*
 * Passes messages, cancels and resets on to the engine's queue, where the audio side picks them
 * up; long messages are first assembled from their buffers.
 */
#include "platform/midi/synth/synth_output.h"

namespace platform::synth_backend {

SynthOutput::SynthOutput(std::unique_ptr<SynthEngine> engine, midi_backend::LongMessageSink& sink)
    : engine_(std::move(engine)), sink_(sink) {}

// False when the queue is full; a timing clock (0xF8) returns true though nothing is queued.
bool SynthOutput::sendShort(uint32_t message) noexcept {
    return engine_->queueShort(message);
}

bool SynthOutput::sendShortAt(uint32_t message, int64_t dueNs) noexcept {
    return engine_->queueShortAt(message, dueNs);
}

void SynthOutput::cancelScheduled() noexcept {
    engine_->queueCancel();
}

bool SynthOutput::hasScheduled() const noexcept {
    return engine_->hasScheduled();
}

void SynthOutput::sendLong(MIDIHDR* header) {
    // A message the full queue refuses is lost, as on a device that overflowed.
    sysex_.feed(header->data, header->bufferLength, [this](const uint8_t* bytes, size_t length) {
        (void)engine_->queueSysex(bytes, length);
    });
    sink_.longMessageDone(header);
}

std::string SynthOutput::lossReason() const {
    return audio_ ? audio_->failure() : std::string();
}

void SynthOutput::reset() {
    // Cleared so that a message begun before the reset is not continued by bytes sent after it.
    sysex_.clear();
    engine_->queueReset();
}

} // namespace platform::synth_backend
