#pragma once

// A FluidSynth synthesizer whose every change happens on the audio side: short
// messages, system-exclusive messages and resets are queued from any thread
// without a lock, and each render applies what was queued, in order, before it
// makes its samples. FluidSynth's own calls lock against its render, so a
// sender that called them directly would wait for a render in progress.

#include "platform/mpsc_ring.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fluidsynth.h>
#include <memory>
#include <string>
#include <vector>

namespace platform::synth_backend {

// Plays a packed short message (status in the low byte) with the FluidSynth
// call it stands for; system messages but the reset (0xFF) mean nothing here.
void playShortMessage(fluid_synth_t* synth, uint32_t message) noexcept;

class SynthEngine {
public:
    static constexpr double kSampleRate = 48000;
    // Two periods of 128 frames: about 5 ms of audio buffered, where the driver allows it.
    static constexpr int kPeriodFrames = 128;
    static constexpr int kPeriods = 2;

    // Loads the SoundFont on this thread; throws midi_backend::OpenError.
    explicit SynthEngine(const std::string& soundFontPath);
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Any thread, several at once; never waits. False when the queue is full:
    // the audio side has stopped taking.
    [[nodiscard]] bool queueShort(uint32_t message) noexcept;
    // One thread at a time. A whole message, 0xF0 to 0xF7; the bytes are copied.
    [[nodiscard]] bool queueSysex(const uint8_t* bytes, size_t length);
    // Any thread: every voice stops at once, after what was queued before it.
    void queueReset() noexcept;

    // The audio side, one thread at a time. Applies what was queued, then
    // renders `frames` frames into left and right (overwriting them).
    void render(int frames, float* left, float* right) noexcept;
    // The same as a FluidSynth audio callback (new_fluid_audio_driver2).
    static int renderCallback(void* engine, int frames, int effectCount, float* effects[],
                              int outputCount, float* outputs[]) noexcept;

    [[nodiscard]] fluid_settings_t* settings() const noexcept { return settings_; }
    [[nodiscard]] fluid_synth_t* synth() const noexcept { return synth_; }

private:
    struct SysexSlot {
        std::vector<uint8_t> bytes;
        std::atomic<bool> queued{false}; // cleared by the audio side once applied
    };

    struct Command {
        enum Kind : uint8_t { Short, Sysex, Reset };
        Kind kind = Short;
        uint32_t message = 0;
        SysexSlot* sysex = nullptr;
    };

    void applyQueued() noexcept;
    void apply(const Command& command) noexcept;
    void silence() noexcept;
    SysexSlot& freeSysexSlot();

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    static constexpr uint64_t kQueueLength = 8192;
    MpscRing<Command, kQueueLength> commands_;
    // Set when a reset found the queue full: done after what is queued.
    std::atomic<bool> resetAfterQueue_{false};
    // Made and reused by the thread that queues system-exclusive messages.
    std::vector<std::unique_ptr<SysexSlot>> sysexSlots_;
};

} // namespace platform::synth_backend
