#include "platform/midi/synth/synth_engine.h"

#include "platform/midi/midi_backend.h"
#include "platform/midi/synth/fluid_log.h"
#include "platform/timer/timer.h"

#include <algorithm>

namespace platform::synth_backend {
namespace {

constexpr int kChannels = 16;
constexpr int kSustainPedal = 64;

// System messages but the reset: nothing to play, and nothing to hold for
// its time either, so that timing clocks sent ahead never keep the output
// busy.
bool meansNothing(uint32_t message) {
    const uint32_t status = message & 0xFF;
    return status < 0x80 || (status >= 0xF0 && status != 0xFF);
}

bool isNoteOff(uint32_t message) {
    const uint32_t kind = message & 0xF0;
    return kind == 0x80 || (kind == 0x90 && (message >> 16 & 0x7F) == 0);
}

// Moves each of a driver's buffers on by `frames` (back when negative).
void moveOn(float* buffers[], int count, int frames) {
    for (int n = 0; n < count; ++n) {
        if (buffers[n] != nullptr) buffers[n] += frames;
    }
}

} // namespace

void playShortMessage(fluid_synth_t* synth, uint32_t message) noexcept {
    const auto status = static_cast<uint8_t>(message);
    const int channel = status & 0x0F;
    const int data1 = (message >> 8) & 0x7F;
    const int data2 = (message >> 16) & 0x7F;
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth, channel, data1);
        break;
    case 0x90:
        fluid_synth_noteon(synth, channel, data1, data2); // velocity 0 is a note-off
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth, channel, data1, data2);
        break;
    case 0xB0:
        fluid_synth_cc(synth, channel, data1, data2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth, channel, data1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth, channel, data1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth, channel, data1 | data2 << 7);
        break;
    case 0xF0:
        if (status == 0xFF) fluid_synth_system_reset(synth);
        break; // timing clock, start, stop and the rest mean nothing to a synthesizer
    default:
        break; // a data byte where a status belongs
    }
}

SynthEngine::SynthEngine(const std::string& soundFontPath) {
    routeFluidLog();
    settings_ = new_fluid_settings();
    if (settings_ == nullptr) throw midi_backend::OpenError("The synthesizer could not start");
    fluid_settings_setnum(settings_, "synth.sample-rate", kSampleRate);
    // Only the audio side calls the synthesizer, so it needs no lock of its own.
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    fluid_settings_setint(settings_, "audio.period-size", kPeriodFrames);
    fluid_settings_setint(settings_, "audio.periods", kPeriods);
    fluid_settings_setstr(settings_, "audio.jack.id", "Varnel");
    fluid_settings_setint(settings_, "audio.jack.autoconnect", 1);
    synth_ = new_fluid_synth(settings_);
    if (synth_ == nullptr) {
        delete_fluid_settings(settings_);
        throw midi_backend::OpenError("The synthesizer could not start");
    }
    if (fluid_synth_sfload(synth_, soundFontPath.c_str(), 1) == FLUID_FAILED) {
        delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
        throw midi_backend::OpenError("The SoundFont " + soundFontPath + " could not be loaded");
    }
    blockFrames_ = fluid_synth_get_internal_bufsize(synth_);
}

SynthEngine::~SynthEngine() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

bool SynthEngine::queue(Command command) noexcept {
    // Counted before it can be taken, so that it is never settled uncounted.
    if (command.timed) timedQueued_.fetch_add(1, std::memory_order_relaxed);
    if (commands_.push(command)) return true;
    if (command.timed) timedQueued_.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

bool SynthEngine::queueShortAt(uint32_t message, int64_t dueNs) noexcept {
    return meansNothing(message) || queue({Command::Short, true, message, dueNs, nullptr});
}

bool SynthEngine::queueShort(uint32_t message) noexcept {
    return meansNothing(message) ||
           queue({Command::Short, false, message, timeGetTimeNs(), nullptr});
}

bool SynthEngine::queueSysex(const uint8_t* bytes, size_t length) {
    SysexSlot& slot = freeSysexSlot();
    slot.bytes.assign(bytes, bytes + length);
    slot.queued.store(true, std::memory_order_relaxed);
    if (queue({Command::Sysex, false, 0, timeGetTimeNs(), &slot})) return true;
    slot.queued.store(false, std::memory_order_relaxed);
    return false;
}

SynthEngine::SysexSlot& SynthEngine::freeSysexSlot() {
    for (auto& slot : sysexSlots_) {
        // Acquire: the audio side has finished reading the bytes about to be replaced.
        if (!slot->queued.load(std::memory_order_acquire)) return *slot;
    }
    return *sysexSlots_.emplace_back(std::make_unique<SysexSlot>());
}

void SynthEngine::queueReset() noexcept {
    if (queue({Command::Reset, false, 0, 0, nullptr})) return;
    // Behind whatever is queued now.
    const uint64_t position = commands_.pushPosition();
    uint64_t waiting = resetAtPosition_.load(std::memory_order_acquire);
    while (waiting < position &&
           !resetAtPosition_.compare_exchange_weak(waiting, position, std::memory_order_acq_rel)) {
    }
}

void SynthEngine::queueCancel() noexcept {
    const int64_t now = timeGetTimeNs();
    if (!queue({Command::Cancel, false, 0, now, nullptr}))
        cancelAfterQueueNs_.store(now, std::memory_order_release);
}

bool SynthEngine::hasScheduled() const noexcept {
    // Settled first: a command is counted as queued before it can be settled.
    const uint64_t settled = timedSettled_.load(std::memory_order_acquire);
    return timedQueued_.load(std::memory_order_acquire) != settled;
}

void SynthEngine::followDriverSampleRate() noexcept {
    double rate = kSampleRate;
    fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
    clock_.setSampleRate(rate);
}

void SynthEngine::takeQueued() noexcept {
    // At most one queue's worth, so that senders who never stop cannot keep
    // the samples from being made; and no more than there is room to hold:
    // the rest waits in the queue, in order.
    Command command;
    for (uint64_t n = 0; n < kQueueLength && !waiting_.full(); ++n) {
        resetIfDue();
        if (!commands_.pop(command)) break;
        take(command);
    }
    resetIfDue();
    if (const int64_t cancelNs = cancelAfterQueueNs_.exchange(kNoCancel, std::memory_order_acq_rel);
        cancelNs != kNoCancel)
        cancelWaiting(cancelNs);
}

// A reset that found the queue full, once what was queued before it is taken.
void SynthEngine::resetIfDue() noexcept {
    const uint64_t position = resetAtPosition_.load(std::memory_order_acquire);
    if (position == kNoReset || position > commands_.popPosition()) return;
    // A later reset asked for meanwhile stays for its own turn.
    uint64_t expected = position;
    if (!resetAtPosition_.compare_exchange_strong(expected, kNoReset, std::memory_order_acq_rel))
        return;
    reset();
}

void SynthEngine::reset() noexcept {
    applyAllWaiting();
    silence();
}

void SynthEngine::take(const Command& command) noexcept {
    switch (command.kind) {
    case Command::Short:
    case Command::Sysex:
        waiting_.push(command);
        break;
    case Command::Reset:
        reset();
        break;
    case Command::Cancel:
        cancelWaiting(command.dueNs);
        break;
    }
}

void SynthEngine::applyDueBefore(int64_t frame) noexcept {
    const int64_t due = clock_.dueBefore(frame);
    while (!waiting_.empty() && waiting_.front().dueNs < due) {
        apply(waiting_.front());
        waiting_.pop();
    }
}

void SynthEngine::applyAllWaiting() noexcept {
    for (; !waiting_.empty(); waiting_.pop()) apply(waiting_.front());
}

void SynthEngine::cancelWaiting(int64_t cancelNs) noexcept {
    // Soonest first: what was due by the cancel plays in its order.
    for (; !waiting_.empty(); waiting_.pop()) {
        const Command& command = waiting_.front();
        if (command.dueNs <= cancelNs || isNoteOff(command.message)) {
            apply(command);
        } else {
            settle(command);
        }
    }
}

void SynthEngine::apply(const Command& command) noexcept {
    if (command.kind == Command::Short) {
        playShortMessage(synth_, command.message);
    } else {
        // FluidSynth takes the message without its 0xF0 and 0xF7.
        const std::vector<uint8_t>& bytes = command.sysex->bytes;
        fluid_synth_sysex(synth_, reinterpret_cast<const char*>(bytes.data()) + 1,
                          static_cast<int>(bytes.size()) - 2, nullptr, nullptr, nullptr, 0);
        command.sysex->queued.store(false, std::memory_order_release);
    }
    settle(command);
}

void SynthEngine::settle(const Command& command) noexcept {
    if (command.timed) timedSettled_.fetch_add(1, std::memory_order_release);
}

void SynthEngine::silence() noexcept {
    for (int channel = 0; channel < kChannels; ++channel) {
        fluid_synth_cc(synth_, channel, kSustainPedal, 0);
    }
    fluid_synth_all_sounds_off(synth_, -1);
}

void SynthEngine::render(int frames, float* left, float* right, int64_t startNs) noexcept {
    float* outputs[2] = {left, right};
    renderFrom(startNs, frames, 0, nullptr, 2, outputs);
}

void SynthEngine::render(int frames, float* left, float* right) noexcept {
    render(frames, left, right, timeGetTimeNs());
}

int SynthEngine::renderCallback(void* engine, int frames, int effectCount, float* effects[],
                                int outputCount, float* outputs[]) noexcept {
    return static_cast<SynthEngine*>(engine)->renderFrom(timeGetTimeNs(), frames, effectCount,
                                                         effects, outputCount, outputs);
}

int SynthEngine::renderFrom(int64_t startNs, int frames, int effectCount, float* effects[],
                            int outputCount, float* outputs[]) noexcept {
    clock_.renderBegan(renderedFrames_, frames, startNs);
    // FluidSynth adds its samples to what the buffers hold.
    for (int n = 0; n < outputCount; ++n) std::fill_n(outputs[n], frames, 0.0f);
    for (int n = 0; n < effectCount; ++n) {
        if (effects[n] != nullptr) std::fill_n(effects[n], frames, 0.0f);
    }
    // A driver that asks for no effect buffers still wants the reverb and the
    // chorus: they go into the output buffers themselves.
    const bool effectsInOutputs = effectCount == 0 && outputCount % 2 == 0;
    int result = FLUID_OK;
    // Piece by piece, each up to the end of a block. What is due before a
    // block's end starts with the next block FluidSynth makes: that block,
    // when the piece begins it, or the one after, when the piece hands out
    // the rest of a block made before.
    for (int done = 0; done < frames;) {
        const int64_t at = renderedFrames_ + done;
        const int64_t blockEnd = (at / blockFrames_ + 1) * blockFrames_;
        takeQueued();
        applyDueBefore(blockEnd);
        const int piece = static_cast<int>(std::min<int64_t>(blockEnd - at, frames - done));
        const int made =
            effectsInOutputs
                ? fluid_synth_process(synth_, piece, outputCount, outputs, outputCount, outputs)
                : fluid_synth_process(synth_, piece, effectCount, effects, outputCount, outputs);
        if (made != FLUID_OK) result = made;
        moveOn(outputs, outputCount, piece);
        moveOn(effects, effectCount, piece);
        done += piece;
    }
    // The driver's arrays as it gave them.
    moveOn(outputs, outputCount, -frames);
    moveOn(effects, effectCount, -frames);
    renderedFrames_ += frames;
    return result;
}

} // namespace platform::synth_backend
