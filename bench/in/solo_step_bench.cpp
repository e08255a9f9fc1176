// The solo engine's share of one clock step with both rings full and ten keys
// pressed at once, against a step with empty rings and no key as the baseline.
// Both restore the same state image first, so the ratio is the engine's work.

#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_step.h"
#include "platform/midi/virtual_midi.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

using namespace platform;
namespace vm = platform::virtual_midi;

namespace {

constexpr uint32_t kNow = 1000;
constexpr unsigned kKeys = 10;
// The sent log holds 16384 messages; it is emptied, untimed, before it fills.
constexpr unsigned kStepsBetweenDrains = 512;

struct Bench {
    uint32_t device = 0;
    OutPort out;
    InPort in;
    SyncClock clock;
    std::vector<MidiEvent> songQueue = std::vector<MidiEvent>(65);
    std::vector<MidiEvent> keyQueue = std::vector<MidiEvent>(65);
    std::unique_ptr<SoloState> image = std::make_unique<SoloState>();

    Bench() {
        vm::useOnlyVirtualDevices();
        device = vm::createOutput("solo step bench");
        (void)midiOutOpen(&out.device, device, nullptr, 0);
        out.queueSize = 64;
        out.queue = songQueue.data();
        in.queueSize = 64;
        in.queue = keyQueue.data();
        (void)SoloSetup(MidiHandleOf(&out), MidiHandleOf(&in), 480, 1, 2);
        clock.songPosition = kNow;
    }
    ~Bench() {
        (void)midiOutClose(out.device);
        vm::waitIdle();
        SoloFree(out.solo);
        vm::removeAll();
    }

    // Each ring: a waiting chord of ten at its oldest end, then note-offs
    // that expire later, fifty entries in all.
    void FillRings() {
        for (unsigned i = 0; i < kSoloRingSize; ++i) {
            const bool chord = i < kKeys;
            const uint8_t note = uint8_t(chord ? 30 + i : 30 + i % kKeys);
            const uint32_t stamp = chord ? kNow + 100 : kNow + 200 + i;
            image->rightRing[i] = {stamp, uint8_t(chord ? 0x90 : 0x80), uint8_t(note + 40), 90, 0};
            image->leftRing[i] = {stamp, uint8_t(chord ? 0x91 : 0x81), note, 90, 0};
        }
        image->rightCount = image->leftCount = kSoloRingSize;
    }

    void Restore() {
        SoloState& solo = *out.solo;
        std::copy(std::begin(image->rightRing), std::end(image->rightRing), solo.rightRing);
        std::copy(std::begin(image->leftRing), std::end(image->leftRing), solo.leftRing);
        solo.rightCount = image->rightCount;
        solo.leftCount = image->leftCount;
        solo.rightWrite = solo.leftWrite = 0;
    }

    // Five keys of each hand, all in the input queue before the step.
    void PressKeys() {
        in.readIndex.store(0);
        for (unsigned k = 0; k < kKeys; ++k) {
            const uint8_t key = uint8_t(k < kKeys / 2 ? 40 + k : 70 + k);
            in.queue[k] = MidiEventFromMessage(0, 0x90 | uint32_t(key) << 8 | 100u << 16);
        }
        in.writeIndex.store(kKeys);
    }

    void Step() { (void)SyncServePort(&out, &clock, 0); }
};

void Run(benchmark::State& state, bool loaded) {
    Bench bench;
    if (loaded) bench.FillRings();
    unsigned steps = 0;
    for (auto _ : state) {
        bench.Restore();
        if (loaded) bench.PressKeys();
        bench.Step();
        if (++steps % kStepsBetweenDrains == 0) {
            state.PauseTiming();
            benchmark::DoNotOptimize(vm::takeReceived(bench.device));
            state.ResumeTiming();
        }
    }
}

void BM_EmptyStep(benchmark::State& state) {
    Run(state, false);
}

void BM_FullRingsTenKeys(benchmark::State& state) {
    Run(state, true);
}

BENCHMARK(BM_EmptyStep);
BENCHMARK(BM_FullRingsTenKeys);

} // namespace
