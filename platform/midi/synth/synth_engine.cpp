#include "platform/midi/synth/synth_engine.h"

#include "platform/midi/midi_backend.h"
#include "platform/midi/synth/fluid_log.h"

#include <algorithm>

namespace platform::synth_backend {
namespace {

constexpr int kChannels = 16;
constexpr int kSustainPedal = 64;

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
}

SynthEngine::~SynthEngine() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

bool SynthEngine::queueShort(uint32_t message) noexcept {
    Command command{Command::Short, message, nullptr};
    return commands_.push(command);
}

bool SynthEngine::queueSysex(const uint8_t* bytes, size_t length) {
    SysexSlot& slot = freeSysexSlot();
    slot.bytes.assign(bytes, bytes + length);
    slot.queued.store(true, std::memory_order_relaxed);
    Command command{Command::Sysex, 0, &slot};
    if (commands_.push(command)) return true;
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
    Command command{Command::Reset, 0, nullptr};
    if (!commands_.push(command)) resetAfterQueue_.store(true, std::memory_order_release);
}

void SynthEngine::applyQueued() noexcept {
    // At most one queue's worth, so that senders who never stop cannot keep
    // the samples from being made.
    Command command;
    for (uint64_t n = 0; n < kQueueLength && commands_.pop(command); ++n) apply(command);
    if (resetAfterQueue_.exchange(false, std::memory_order_acq_rel)) silence();
}

void SynthEngine::apply(const Command& command) noexcept {
    switch (command.kind) {
    case Command::Short:
        playShortMessage(synth_, command.message);
        break;
    case Command::Sysex: {
        // FluidSynth takes the message without its 0xF0 and 0xF7.
        const std::vector<uint8_t>& bytes = command.sysex->bytes;
        fluid_synth_sysex(synth_, reinterpret_cast<const char*>(bytes.data()) + 1,
                          static_cast<int>(bytes.size()) - 2, nullptr, nullptr, nullptr, 0);
        command.sysex->queued.store(false, std::memory_order_release);
        break;
    }
    case Command::Reset:
        silence();
        break;
    }
}

void SynthEngine::silence() noexcept {
    for (int channel = 0; channel < kChannels; ++channel) {
        fluid_synth_cc(synth_, channel, kSustainPedal, 0);
    }
    fluid_synth_all_sounds_off(synth_, -1);
}

void SynthEngine::render(int frames, float* left, float* right) noexcept {
    float* outputs[2] = {left, right};
    renderCallback(this, frames, 0, nullptr, 2, outputs);
}

int SynthEngine::renderCallback(void* engine, int frames, int effectCount, float* effects[],
                                int outputCount, float* outputs[]) noexcept {
    auto& self = *static_cast<SynthEngine*>(engine);
    // FluidSynth adds its samples to what the buffers hold.
    for (int n = 0; n < outputCount; ++n) std::fill_n(outputs[n], frames, 0.0f);
    for (int n = 0; n < effectCount; ++n) {
        if (effects[n] != nullptr) std::fill_n(effects[n], frames, 0.0f);
    }
    self.applyQueued();
    // A driver that asks for no effect buffers still wants the reverb and the
    // chorus: they go into the output buffers themselves.
    if (effectCount == 0 && outputCount % 2 == 0) {
        return fluid_synth_process(self.synth_, frames, outputCount, outputs, outputCount, outputs);
    }
    return fluid_synth_process(self.synth_, frames, effectCount, effects, outputCount, outputs);
}

} // namespace platform::synth_backend
