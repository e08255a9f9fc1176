// What one whole clock step costs beside the timer period it must fit in:
// SyncTick on a running clock with one linked port that carries a solo state,
// from the tick arithmetic and the timing clock through the look-ahead, the
// drain, the input step and the expiry to the end test.
//
//   solo_step_bench [seconds, default 2]
//
// Four things are timed in turn, round after round, each with a clock read
// before and after: the heaviest step a performance can bring (below), the
// same step while the performance is recorded, an idle step (the song waits,
// no key), and the two clock reads alone. Every
// round first restores the records it times, so caches are warm: a step
// after a period of other work may take somewhat longer.
//
// The heaviest step: 64 accompaniment events fall due; the look-ahead takes
// a ten-note chord into each ring; ten keys, five for each hand, wait in the
// input queue, and each of the first four of a hand sounds a chord of ten
// notes that are all still sounding (a note-off, then a note-on each); ten
// note-offs of each hand expire.

#include "bench/percentiles.h"
#include "bench/run_seconds.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/record/performance_ring.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/window/window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace platform;
namespace vm = platform::virtual_midi;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kOutFlags = 0x33320; // the application's, timing clock included
constexpr uint32_t kInFlags = 0x13320;
constexpr uint16_t kShift = 480;
// 480 ticks per quarter and 10 ms: exactly 16 ticks per step.
constexpr uint32_t kSixteenTicksTempo = 300000;
constexpr uint32_t kNow = 10000; // song position before the step
constexpr unsigned kDue = 64;
constexpr unsigned kChord = kSoloChordLimit;
constexpr unsigned kKeysPerHand = 5;
constexpr unsigned kWaitingChords = 3; // the look-ahead brings a fourth
// What the heaviest step sends: the due events, one timing clock, and for
// each hand four chords struck again and ten expired note-offs.
constexpr unsigned kHeavyMessages = kDue + 1 + 2 * ((kWaitingChords + 1) * kChord * 2 + kChord);
// The virtual output holds 65536 messages; it is emptied, untimed, before it fills.
constexpr unsigned kRoundsBetweenDrains = 100;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "solo_step_bench: %s\n", what);
    std::exit(1);
}

class Rig {
public:
    Rig() {
        vm::useOnlyVirtualDevices();
        (void)OutPortRegisterClass();
        (void)InPortRegisterClass();
        outDevice_ = vm::createOutput("step out");
        inDevice_ = vm::createInput("step in");
        // The clock's timer never fires: this thread runs the steps.
        manual_timer::enable(true);
        clock_ = SyncCreate(0, nullptr, kSyncInternal, 10);
        out_ = OutPortOpen(nullptr, uint16_t(outDevice_), clock_, kOutFlags);
        in_ = InPortOpen(nullptr, uint16_t(inDevice_), 0, kInFlags);
        if (MidiHandleIsError(clock_) || MidiHandleIsError(out_) || MidiHandleIsError(in_))
            Fail("the clock or a port did not open");
        (void)SyncSetTempo(clock_, kSixteenTicksTempo);
        if (SoloSetup(out_, in_, kShift, 1, 2) != 1) Fail("no solo state");
        (void)InPortStart(in_);
        SyncStart(clock_);
        clockRecord_ = MidiRecordOf<SyncClock>(clock_);
        port_ = MidiRecordOf<OutPort>(out_);
        input_ = MidiRecordOf<InPort>(in_);
    }
    ~Rig() {
        SyncStop(clock_);
        (void)InPortClose(in_);
        (void)OutPortClose(out_);
        (void)SyncDestroy(clock_);
        do {
            vm::waitIdle();
        } while (PumpMessages() != 0);
        vm::removeAll();
        manual_timer::enable(false);
    }

    void LoadHeavy() {
        Rewind();
        // The due events, examined by earlier look-aheads, then a chord for
        // each hand just inside this step's horizon, then one far away.
        MidiEvent* queue = port_->queue;
        unsigned slot = 0;
        for (unsigned i = 0; i < kDue; ++i) {
            queue[slot++] = {i == 0 ? 8u : 0u, uint8_t(0x92 + i % 14), uint8_t(40 + i), 64, 0};
        }
        for (unsigned i = 0; i < 2 * kChord; ++i) {
            const bool right = i < kChord;
            queue[slot++] = {i == 0 ? 482u : 0u, uint8_t(right ? 0x90 : 0x91),
                             uint8_t((right ? 70 : 20) + i % kChord), 90, 0};
        }
        queue[slot++] = {100000, 0x92, 60, 64, 0};
        port_->writeIndex = slot;
        port_->fillCount.store(uint16_t(slot));
        SoloState& solo = *port_->solo;
        solo.lookAheadIndex = kDue;
        solo.lookAheadCount = kDue;
        solo.lookAheadTime = kNow + 8;
        FillRing(solo.rightRing, solo.rightCount, solo.rightWrite, 0x90, 0x80, 70);
        FillRing(solo.leftRing, solo.leftCount, solo.leftWrite, 0x91, 0x81, 20);
        // Every note of the chords sounds still, from an earlier key.
        std::fill(std::begin(solo.rightHeld), std::end(solo.rightHeld), 1);
        std::fill(std::begin(solo.leftHeld), std::end(solo.leftHeld), 1);
        for (unsigned k = 0; k < 2 * kKeysPerHand; ++k) {
            const bool right = k < kKeysPerHand;
            const uint32_t key = (right ? 60 : 40) + k % kKeysPerHand;
            input_->queue[k] = MidiEventFromMessage(0, 0x90 | key << 8 | 100u << 16);
        }
        input_->writeIndex.store(2 * kKeysPerHand);
    }

    // The song waits: nothing falls due, no key, empty rings.
    void LoadIdle() {
        Rewind();
        port_->queue[0] = {100000, 0x92, 60, 64, 0};
        port_->writeIndex = 1;
        port_->fillCount.store(1);
        port_->solo->lookAheadIndex = 0;
        port_->solo->lookAheadCount = 0;
        port_->solo->lookAheadTime = kNow;
    }

    void Step() { SyncTick(clock_); }
    void Record(PerformanceRing* ring) { SyncSetRecording(clock_, ring); }
    uint32_t OutDevice() const { return outDevice_; }

private:
    void Rewind() {
        clockRecord_->songPosition.store(kNow);
        clockRecord_->remainder = 0;
        clockRecord_->beatTicks = 0;
        clockRecord_->clockTicks = 10; // one timing clock falls due this step
        port_->readIndex = 0;
        port_->lastTakenTime = kNow;
        SoloState& solo = *port_->solo;
        solo.rightCount = solo.leftCount = 0;
        solo.rightWrite = solo.leftWrite = 0;
        std::fill(std::begin(solo.rightHeld), std::end(solo.rightHeld), 0);
        std::fill(std::begin(solo.leftHeld), std::end(solo.leftHeld), 0);
        std::fill(&solo.keyMap[0][0], &solo.keyMap[0][0] + 128 * kSoloChordLimit, 0);
        input_->readIndex.store(0);
        input_->writeIndex.store(0);
    }

    // Ten note-offs that expire in this step, then chords of ten that wait.
    static void FillRing(SoloRingEntry* ring, uint16_t& count, uint16_t& write, uint8_t noteOn,
                         uint8_t noteOff, uint8_t lowest) {
        unsigned n = 0;
        for (unsigned i = 0; i < kChord; ++i)
            ring[n++] = {kNow + 8, noteOff, uint8_t(lowest + 40 + i), 0, 0};
        for (unsigned chord = 0; chord < kWaitingChords; ++chord) {
            for (unsigned i = 0; i < kChord; ++i)
                ring[n++] = {kNow + 100 + 10 * chord, noteOn, uint8_t(lowest + i), 90, 0};
        }
        count = uint16_t(n);
        write = uint16_t(n % kSoloRingSize);
    }

    uint32_t outDevice_ = 0, inDevice_ = 0;
    MidiHandle clock_ = 0, out_ = 0, in_ = 0;
    SyncClock* clockRecord_ = nullptr;
    OutPort* port_ = nullptr;
    InPort* input_ = nullptr;
};

template <typename Work> double TimedUs(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void Print(const char* name, const std::vector<double>& us) {
    const Percentiles f = PercentilesOf(us);
    std::printf("  %-26s %9.3f %9.3f %9.3f %9.4f %% %9.3f %%\n", name, f.median, f.p99, f.max,
                f.p99 / 100.0, f.p99 / 10.0);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = RunSeconds(argc, argv, 2.0, "solo_step_bench [seconds]");
    Rig rig;
    (void)vm::takeReceived(rig.OutDevice()); // the start
    rig.LoadHeavy();
    rig.Step();
    const size_t sent = vm::takeReceived(rig.OutDevice()).size();
    if (sent != kHeavyMessages) {
        std::fprintf(stderr, "solo_step_bench: the heaviest step sent %zu messages, not %u\n", sent,
                     kHeavyMessages);
        return 1;
    }
    std::vector<double> heavy, recorded, idle, reads;
    PerformanceRing ring;
    std::vector<MidiEvent> take;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (unsigned round = 1; Clock::now() < end; ++round) {
        rig.LoadHeavy();
        heavy.push_back(TimedUs([&] { rig.Step(); }));
        rig.LoadHeavy();
        rig.Record(&ring);
        recorded.push_back(TimedUs([&] { rig.Step(); }));
        rig.Record(nullptr);
        take.clear();
        (void)ring.TakeInto(take);
        rig.LoadIdle();
        idle.push_back(TimedUs([&] { rig.Step(); }));
        reads.push_back(TimedUs([] {}));
        if (round % kRoundsBetweenDrains == 0) (void)vm::takeReceived(rig.OutDevice());
    }
    std::printf("one clock step, %zu rounds in %.1f s; the heaviest step sends %u messages\n",
                heavy.size(), seconds, kHeavyMessages);
    std::printf("  %-26s %9s %9s %9s %11s %11s\n", "us", "median", "p99", "max", "p99 of 10ms",
                "p99 of 1ms");
    Print("heaviest step", heavy);
    Print("heaviest step, recorded", recorded);
    Print("idle step", idle);
    Print("two clock reads (the floor)", reads);
    return 0;
}
