// Key-to-note latency in real time: the clock on the real timer, virtual
// devices, keys delivered from this thread while the timer thread runs the
// steps. A press is answered when the output device has received its note-on;
// this thread polls the device, so each figure includes up to one poll
// interval. The baseline is the same poll against a note sent directly, run
// side by side, so the difference is the time the key waits for its step.

#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace platform;
namespace vm = platform::virtual_midi;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kPresses = 2000;
constexpr uint32_t kOutFlags = 0x34320; // queue of 16384
constexpr uint32_t kInFlags = 0x13320;
// A fast tempo puts a fresh right-hand note in reach every few milliseconds.
constexpr uint32_t kTempo = 50000;
constexpr uint32_t kNoteSpacing = 40; // ticks at 480 per quarter
constexpr auto kPoll = std::chrono::microseconds(20);

struct Figures {
    double median, p99, max;
};

Figures Summarise(std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

bool ReceivedNoteOn(uint32_t device) {
    for (const vm::ReceivedMessage& message : vm::takeReceived(device)) {
        if ((message.shortMessage & 0xFF) == 0x90 && (message.shortMessage >> 16 & 0xFF) != 0)
            return true;
    }
    return false;
}

double WaitForNoteOn(uint32_t device, Clock::time_point sent) {
    while (!ReceivedNoteOn(device)) std::this_thread::sleep_for(kPoll);
    return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
}

struct Rig {
    uint32_t outDevice, inDevice;
    MidiHandle clock = 0, out = 0, in = 0;

    explicit Rig(uint16_t period) {
        vm::useOnlyVirtualDevices();
        (void)OutPortRegisterClass();
        (void)InPortRegisterClass();
        outDevice = vm::createOutput("latency out");
        inDevice = vm::createInput("latency in");
        clock = SyncCreate(0, nullptr, kSyncInternal, period);
        out = OutPortOpen(nullptr, uint16_t(outDevice), clock, kOutFlags);
        in = InPortOpen(nullptr, uint16_t(inDevice), 0, kInFlags);
        InPortSetFilter(in, InPortGetFilter(in) | 0x4000);
        (void)SyncSetTempo(clock, kTempo);
        if (SoloSetup(out, in, 480, 1, 2) != 1) std::abort();
        (void)InPortStart(in);
        SyncRewind(clock);
        SyncArm(clock);
        for (uint32_t n = 0; n < 8000; ++n) {
            const uint8_t note = uint8_t(60 + n % 24);
            (void)OutPortPut(out, {n == 0 ? 0 : kNoteSpacing / 2, 0x90, note, 100, 0});
            (void)OutPortPut(out, {kNoteSpacing / 2, 0x80, note, 0, 0});
        }
        SyncRun(clock);
    }
    ~Rig() {
        SyncStop(clock);
        (void)InPortClose(in);
        (void)OutPortClose(out);
        (void)SyncDestroy(clock);
        vm::waitIdle();
        (void)PumpMessages();
        vm::removeAll();
    }
};

Figures KeyLatency(uint16_t period) {
    Rig rig(period);
    std::mt19937 random(period);
    // Each press follows the answer to the last one, which came with a step;
    // a gap spread over a whole period lets the presses land at every phase
    // of the step, the worst one included. Each press takes a note, so the
    // presses must not outrun the song's notes nor outlast the song.
    const int least = std::max(1000, 5000 - 1000 * period);
    std::uniform_int_distribution<int> gap(least, least + 1000 * period);
    std::vector<double> ms;
    for (unsigned i = 0; i < kPresses; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
        (void)vm::takeReceived(rig.outDevice); // the accompaniment's note-offs
        const auto sent = Clock::now();
        (void)vm::deliverShort(rig.inDevice, 0x643C90, 0);
        ms.push_back(WaitForNoteOn(rig.outDevice, sent));
        (void)vm::deliverShort(rig.inDevice, 0x3C80, 0);
        (void)PumpMessages();
    }
    return Summarise(ms);
}

Figures DirectLatency() {
    vm::useOnlyVirtualDevices();
    const uint32_t device = vm::createOutput("direct out");
    HMIDIOUT out = nullptr;
    (void)midiOutOpen(&out, device, nullptr, 0);
    std::vector<double> ms;
    for (unsigned i = 0; i < kPresses; ++i) {
        const auto sent = Clock::now();
        (void)midiOutShortMsg(out, 0x643C90);
        ms.push_back(WaitForNoteOn(device, sent));
    }
    (void)midiOutClose(out);
    vm::waitIdle();
    vm::removeAll();
    return Summarise(ms);
}

// The key's own wait, beyond what the direct send takes, in timer periods.
void Print(const char* name, const Figures& f, const Figures& direct, double periodMs) {
    std::printf("%-22s median %6.3f ms  p99 %6.3f ms  max %6.3f ms  (p99 beyond direct: %.2f "
                "periods)\n",
                name, f.median, f.p99, f.max, (f.p99 - direct.p99) / periodMs);
}

} // namespace

int main() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const Figures direct = DirectLatency();
    std::printf("direct send (baseline) median %6.3f ms  p99 %6.3f ms  max %6.3f ms\n",
                direct.median, direct.p99, direct.max);
    Print("key at 10 ms period", KeyLatency(10), direct, 10);
    Print("key at 1 ms period", KeyLatency(1), direct, 1);
    return 0;
}
