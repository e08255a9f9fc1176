// Key-to-note latency through the real threads: a key handed to the virtual
// input goes through the MIDI service's callback thread into the input queue
// and wakes the clock's timer thread, whose key step sends its note-on. The
// presses take turns with presses whose wake is turned off, which wait for
// the next period's step as every key did before keys woke the timer: the
// baseline, in the same run. The floor of that one is the timer's own
// wake-up: no step can answer a key before the first wake-up after it. Each
// is measured from the moment the key is handed to the input: the wake-up
// when the callback begins, the answer when the callback that read the key
// and sent its note-on returns. The time the input's callback thread took to
// queue the key is shown beside them (an upper bound: the moment the
// delivery returned).
//
//   key_latency_bench [presses per period, default 2000: about 30 s in all]
//
// The clock's own timer is a manual one that never fires; a periodic timer of
// the same period runs SyncTimerProc instead and notes the times around it.

#include "bench/percentiles.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace platform;
namespace vm = platform::virtual_midi;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kOutFlags = 0x34320; // queue of 16384
constexpr uint32_t kInFlags = 0x13320;
constexpr uint32_t kSongNotes = 8000;
// A fast tempo puts a fresh right-hand note in reach every few milliseconds.
constexpr uint32_t kTempo = 50000;
constexpr uint32_t kNoteSpacing = 40; // ticks at 480 per quarter
constexpr auto kUnanswered = std::chrono::seconds(1);

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Shared by this thread and the timer thread for the press in flight.
struct Probe {
    MidiHandle clock = 0;
    const InPort* in = nullptr;
    std::atomic<int64_t> keyAt{0};       // 0 while no press is in flight
    std::atomic<uint32_t> keySlotEnd{0}; // the input's write index once the press is queued
    std::atomic<int64_t> firstWakeAt{0};
    std::atomic<int64_t> answeredAt{0};
    // Steps that passed the press by: it was still on its way through the
    // input's callback thread, or it was queued and the step did not take it.
    std::atomic<uint32_t> stepsBeforeQueued{0};
    std::atomic<uint32_t> stepsPastQueued{0};
};

void StepAndProbe(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t, uintptr_t) {
    Probe& probe = *reinterpret_cast<Probe*>(user);
    const int64_t wake = NowNs();
    const int64_t key = probe.keyAt.load(std::memory_order_acquire);
    const bool waiting =
        key != 0 && wake >= key && probe.answeredAt.load(std::memory_order_relaxed) == 0;
    const uint32_t slotEnd = probe.keySlotEnd.load(std::memory_order_relaxed);
    const bool queued = probe.in->writeIndex.load(std::memory_order_acquire) == slotEnd;
    if (waiting && probe.firstWakeAt.load(std::memory_order_relaxed) == 0)
        probe.firstWakeAt.store(wake, std::memory_order_relaxed);
    SyncTimerProc(timerId, message, probe.clock, 0, 0);
    if (!waiting) return;
    if (probe.in->readIndex.load(std::memory_order_acquire) == slotEnd) {
        probe.answeredAt.store(NowNs(), std::memory_order_release);
    } else {
        (queued ? probe.stepsPastQueued : probe.stepsBeforeQueued)
            .fetch_add(1, std::memory_order_relaxed);
    }
}

struct Rig {
    uint32_t outDevice, inDevice;
    MidiHandle clock = 0, out = 0, in = 0;
    uint32_t timer = 0;
    Probe probe;
    int64_t queuedBy = 0; // the input's callback has queued the press by then

    explicit Rig(uint16_t period) {
        vm::useOnlyVirtualDevices();
        (void)OutPortRegisterClass();
        (void)InPortRegisterClass();
        outDevice = vm::createOutput("latency out");
        inDevice = vm::createInput("latency in");
        manual_timer::enable(true);
        clock = SyncCreate(0, nullptr, kSyncInternal, period);
        manual_timer::enable(false);
        out = OutPortOpen(nullptr, uint16_t(outDevice), clock, kOutFlags);
        in = InPortOpen(nullptr, uint16_t(inDevice), 0, kInFlags);
        if (MidiHandleIsError(clock) || MidiHandleIsError(out) || MidiHandleIsError(in))
            Fail("the clock or a port did not open");
        InPortSetFilter(in, InPortGetFilter(in) | 0x4000);
        (void)SyncSetTempo(clock, kTempo);
        if (SoloSetup(out, in, 480, 1, 2) != 1) Fail("no solo state");
        (void)InPortStart(in);
        SyncRewind(clock);
        SyncArm(clock);
        for (uint32_t n = 0; n < kSongNotes; ++n) {
            const uint8_t note = uint8_t(60 + n % 24);
            (void)OutPortPut(out, {n == 0 ? 0 : kNoteSpacing / 2, 0x90, note, 100, 0});
            (void)OutPortPut(out, {kNoteSpacing / 2, 0x80, note, 0, 0});
        }
        SyncRun(clock);
        probe.clock = clock;
        probe.in = MidiRecordOf<InPort>(in);
        timer = timeSetEvent(period, period, StepAndProbe, uintptr_t(&probe), TIME_PERIODIC);
        if (timer == 0) Fail("timeSetEvent failed");
    }
    // Keys wake the probing timer, or wait for its next period.
    void KeysWake(bool wake) { MidiRecordOf<InPort>(in)->wakeTimer.store(wake ? timer : 0); }
    ~Rig() {
        (void)timeKillEvent(timer);
        SyncStop(clock);
        (void)InPortClose(in);
        (void)OutPortClose(out);
        (void)SyncDestroy(clock);
        vm::waitIdle();
        (void)PumpMessages();
        vm::removeAll();
    }
    [[noreturn]] static void Fail(const char* what) {
        std::fprintf(stderr, "key_latency_bench: %s\n", what);
        std::exit(1);
    }

    // Hands a press to the input and waits for the step that answers it;
    // false when no step has read it within a second.
    bool Press(uint32_t message) {
        probe.keySlotEnd.store((probe.in->writeIndex.load() + 1) % (probe.in->queueSize + 1u));
        probe.firstWakeAt.store(0);
        probe.answeredAt.store(0);
        probe.stepsBeforeQueued.store(0);
        probe.stepsPastQueued.store(0);
        probe.keyAt.store(NowNs(), std::memory_order_release);
        (void)vm::deliverShort(inDevice, message, 0);
        queuedBy = NowNs();
        const auto giveUp = Clock::now() + kUnanswered;
        while (probe.answeredAt.load(std::memory_order_acquire) == 0) {
            if (Clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }
};

bool SentNoteOn(uint32_t device) {
    for (const vm::ReceivedMessage& message : vm::takeReceived(device)) {
        if ((message.shortMessage & 0xFF) == 0x90 && (message.shortMessage >> 16 & 0xFF) != 0)
            return true;
    }
    return false;
}

void PrintRow(const char* name, const Percentiles& f) {
    std::printf("  %-30s median %7.3f  p99 %7.3f  max %7.3f ms\n", name, f.median, f.p99, f.max);
}

void Measure(uint16_t period, unsigned presses) {
    const auto start = Clock::now();
    Rig rig(period);
    std::mt19937 random(period);
    // A gap spread over a whole period lets the presses land at every phase
    // of the step. Each press takes a note, so the presses must not outrun
    // the song's notes nor outlast the song.
    const int least = std::max(1000, 5000 - 1000 * period);
    std::uniform_int_distribution<int> gap(least, least + 1000 * period);
    std::vector<double> answer, woken, wake, queued, beyondWake;
    unsigned unanswered = 0, silent[2] = {}, onTheirWay = 0, passedBy = 0;
    for (unsigned i = 0; i < 2 * presses; ++i) {
        const bool wakes = i % 2 == 0;
        rig.KeysWake(wakes);
        std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
        (void)vm::takeReceived(rig.outDevice); // expired notes' note-offs
        if (!rig.Press(0x643C90)) {
            ++unanswered;
        } else {
            const Probe& probe = rig.probe;
            const double key = double(probe.keyAt.load());
            const double answered = (double(probe.answeredAt.load()) - key) / 1e6;
            if (!SentNoteOn(rig.outDevice)) ++silent[wakes];
            if (wakes) {
                woken.push_back(answered);
                continue;
            }
            answer.push_back(answered);
            wake.push_back((double(probe.firstWakeAt.load()) - key) / 1e6);
            queued.push_back((double(rig.queuedBy) - key) / 1e6);
            beyondWake.push_back(answer.back() - wake.back());
            if (probe.stepsBeforeQueued.load() != 0) ++onTheirWay;
            if (probe.stepsPastQueued.load() != 0) ++passedBy;
        }
        rig.probe.keyAt.store(0);
        (void)vm::deliverShort(rig.inDevice, 0x3C80, 0);
        (void)PumpMessages();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("period %u ms: %u presses each way in %.1f s (ms from the key handed to the "
                "input)\n",
                unsigned(period), presses, seconds);
    if (answer.empty() || woken.empty()) Rig::Fail("no press was answered");
    const Percentiles note = PercentilesOf(woken);
    const Percentiles stepped = PercentilesOf(answer);
    PrintRow("note-on sent, key wakes the timer", note);
    PrintRow("note-on sent at the next period", stepped);
    PrintRow("  its timer wake-up (floor)", PercentilesOf(wake));
    PrintRow("queued by the input's thread", PercentilesOf(queued));
    PrintRow("beyond the wake-up, per press", PercentilesOf(beyondWake));
    std::printf(
        "  presses a step missed while they crossed the input's thread %u, that a step "
        "left in the queue %u; unanswered %u; answered without a note-on (no note in reach) %u "
        "woken, %u at the next period\n",
        onTheirWay, passedBy, unanswered, silent[1], silent[0]);
    const double goal = 1.0;
    std::printf("  woken: goal p99 within %.1f ms: %s (p99 %.3f ms, %.0f times below the next "
                "period's)\n",
                goal, note.p99 <= goal && unanswered == 0 ? "met" : "NOT met", note.p99,
                stepped.p99 / note.p99);
}

} // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (presses <= 0) {
        std::fprintf(stderr, "usage: key_latency_bench [presses per period]\n");
        return 2;
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    Measure(10, unsigned(presses));
    Measure(1, unsigned(presses));
    return 0;
}
