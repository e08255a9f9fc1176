#pragma once

// A FluidSynth synthesizer whose every change happens on the audio side: short
// messages, system-exclusive messages, resets and cancels are queued from any
// thread without a lock, and the render takes what was queued before each
// block of samples it makes. FluidSynth's own calls lock against its render,
// so a sender that called them directly would wait for a render in progress.
//
// A message sounds at its due time plus the driver's largest buffer (the
// latency: see render_clock.h), at the start of the block of FluidSynth's
// own (64 frames) that holds that frame: FluidSynth makes a block at once,
// and whatever it is told starts with the next block it makes. A render
// makes its buffer block by block and tells FluidSynth, before each block,
// what is due before the block's end; what comes too late for its block
// goes at the start of the next one made.

#include "platform/midi/synth/due_queue.h"
#include "platform/midi/synth/render_clock.h"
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
    // Commands queued and not yet taken by a render.
    static constexpr uint64_t kQueueLength = 8192;

    // Loads the SoundFont on this thread; throws midi_backend::OpenError.
    explicit SynthEngine(const std::string& soundFontPath);
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Any thread, several at once; never waits. False when the queue is full:
    // the audio side has stopped taking. Due at dueNs, on
    // platform::timeGetTimeNs' clock; messages of equal times go in the
    // order sent. System messages but the reset mean nothing here and are
    // not queued.
    [[nodiscard]] bool queueShortAt(uint32_t message, int64_t dueNs) noexcept;
    // The same, due now.
    [[nodiscard]] bool queueShort(uint32_t message) noexcept;
    // One thread at a time. A whole message, 0xF0 to 0xF7, due now; the bytes
    // are copied.
    [[nodiscard]] bool queueSysex(const uint8_t* bytes, size_t length);
    // Any thread: every voice stops at once, after what was queued before it.
    void queueReset() noexcept;
    // Any thread: of the messages queued before it and not yet played, those
    // due by now (system-exclusive ones among them) and the note-offs play at
    // once, in order, and the rest are dropped.
    void queueCancel() noexcept;
    // Any thread: a message queued with a time has not played yet.
    [[nodiscard]] bool hasScheduled() const noexcept;
    // The opening thread, once the driver is open: its frames run at the
    // sample rate it chose, which JACK's takes from its server.
    void followDriverSampleRate() noexcept;

    // The audio side, one thread at a time. Takes what was queued, then
    // renders `frames` frames into left and right (overwriting them), as a
    // render that begins at startNs, or now.
    void render(int frames, float* left, float* right, int64_t startNs) noexcept;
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
        enum Kind : uint8_t { Short, Sysex, Reset, Cancel };
        Kind kind = Short;
        bool timed = false; // sent with a time of its own: it counts as scheduled
        uint32_t message = 0;
        int64_t dueNs = 0; // a cancel's: when it was asked for
        SysexSlot* sysex = nullptr;
    };

    [[nodiscard]] bool queue(Command command) noexcept;
    int renderFrom(int64_t startNs, int frames, int effectCount, float* effects[], int outputCount,
                   float* outputs[]) noexcept;
    void takeQueued() noexcept;
    void resetIfDue() noexcept;
    void reset() noexcept;
    void take(const Command& command) noexcept;
    void applyDueBefore(int64_t frame) noexcept;
    void applyAllWaiting() noexcept;
    void cancelWaiting(int64_t cancelNs) noexcept;
    void apply(const Command& command) noexcept;
    void settle(const Command& command) noexcept;
    void silence() noexcept;
    SysexSlot& freeSysexSlot();

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int blockFrames_ = 0; // where a message can start to sound
    MpscRing<Command, kQueueLength> commands_;
    // Set when a reset found the queue full: how many commands were ever
    // queued before it (never 0, the queue being full). It is done once they
    // are all taken, before anything queued after it; of two waiting, the
    // later one silences as much.
    static constexpr uint64_t kNoReset = 0;
    std::atomic<uint64_t> resetAtPosition_{kNoReset};
    // Set when a cancel found the queue full: its time, done after what is queued.
    static constexpr int64_t kNoCancel = INT64_MIN;
    std::atomic<int64_t> cancelAfterQueueNs_{kNoCancel};
    // Timed commands queued, and played or dropped.
    std::atomic<uint64_t> timedQueued_{0};
    std::atomic<uint64_t> timedSettled_{0};
    // Made and reused by the thread that queues system-exclusive messages.
    std::vector<std::unique_ptr<SysexSlot>> sysexSlots_;

    // The audio side's own.
    RenderClock clock_{kSampleRate};
    int64_t renderedFrames_ = 0;
    static constexpr size_t kWaitingLength = 4096;
    DueQueue<Command, kWaitingLength> waiting_;
};

} // namespace platform::synth_backend
