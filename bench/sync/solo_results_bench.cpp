// What telling the held notes' results costs a step: a solo engine with a
// right-hand note due every step and a key answering each, stepped on the
// manual timer, with the results ring attached and without it, in blocks
// that alternate through the run. Prints the cost of a step, key included,
// both ways, and their ratio: the median of the pairs' ratios (a neighbour's
// load shifts both of a pair alike) and that of each way's fastest block.
//
// solo_results_bench [SECONDS]

#include "bench/run_seconds.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_results.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/window/window.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vm = platform::virtual_midi;

namespace {

constexpr uint32_t kStepsABlock = 1000;
// 480 ticks per quarter, 10 ms: exactly 16 ticks per step.
constexpr uint32_t kSixteenTicksTempo = 300000;
constexpr uint32_t kTicksPerStep = 16;

class Rig {
public:
    Rig() {
        vm::useOnlyVirtualDevices();
        platform::manual_timer::enable(true);
        (void)OutPortRegisterClass();
        (void)InPortRegisterClass();
        outDevice_ = vm::createOutput("bench out");
        inDevice_ = vm::createInput("bench in");
        clock_ = SyncCreate(0, nullptr, kSyncInternal, 10);
        (void)SyncSetTempo(clock_, kSixteenTicksTempo);
        out_ = OutPortOpen(nullptr, uint16_t(outDevice_), clock_, 0x33320 & ~kPortRealTime);
        in_ = InPortOpen(nullptr, uint16_t(inDevice_), 0, 0x3320);
    }
    ~Rig() {
        SyncStop(clock_);
        (void)InPortClose(in_);
        (void)OutPortClose(out_);
        (void)SyncDestroy(clock_);
        do {
            vm::waitIdle();
        } while (platform::PumpMessages() != 0);
        vm::removeAll();
    }

    // One block of steps, each with its note and its key; the time the steps took.
    std::chrono::nanoseconds Block(SoloResultRing* ring) {
        SyncStop(clock_);
        (void)SoloSetup(out_, in_, kTicksPerStep / 2, 1, 2);
        SoloSetResults(out_, ring);
        (void)InPortStart(in_);
        SyncRewind(clock_);
        SyncArm(clock_);
        for (uint32_t i = 0; i < kStepsABlock; ++i) {
            (void)OutPortPut(out_, {i == 0 ? kTicksPerStep : kTicksPerStep - 4, 0x90, 64, 100, 0});
            (void)OutPortPut(out_, {4, 0x80, 64, 0, 0});
        }
        SyncRun(clock_);
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t step = 0; step < kStepsABlock; ++step) {
            (void)platform::manual_timer::fireAll();
            (void)vm::deliverShort(inDevice_, 0x503C90, 0);
            (void)platform::manual_timer::fireWakes();
            (void)vm::deliverShort(inDevice_, 0x003C80, 0);
            (void)platform::manual_timer::fireWakes();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        vm::takeReceived(outDevice_);
        if (ring) results_ += ring->TakeEach([](const SoloResult&) {});
        return took;
    }
    uint64_t Results() const { return results_; }

private:
    uint32_t outDevice_ = 0;
    uint32_t inDevice_ = 0;
    MidiHandle clock_ = 0;
    MidiHandle out_ = 0;
    MidiHandle in_ = 0;
    uint64_t results_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const double seconds = RunSeconds(argc, argv, 4, "solo_results_bench [SECONDS]");
    Rig rig;
    SoloResultRing ring;
    std::vector<double> ratios;
    std::chrono::nanoseconds fastestWith = std::chrono::nanoseconds::max();
    std::chrono::nanoseconds fastestWithout = fastestWith;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool ringFirst = false;
    while (std::chrono::steady_clock::now() < end) {
        // Each way goes first in every other pair.
        const auto first = rig.Block(ringFirst ? &ring : nullptr);
        const auto second = rig.Block(ringFirst ? nullptr : &ring);
        const auto with = ringFirst ? first : second;
        const auto without = ringFirst ? second : first;
        ringFirst = !ringFirst;
        fastestWith = std::min(fastestWith, with);
        fastestWithout = std::min(fastestWithout, without);
        ratios.push_back(double(with.count()) / double(without.count()));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("step with a key, fastest block: %.0f ns without results, %.0f ns with them, ratio "
                "%.4f; median ratio of %zu pairs %.4f; %llu results, %u dropped\n",
                double(fastestWithout.count()) / kStepsABlock,
                double(fastestWith.count()) / kStepsABlock,
                double(fastestWith.count()) / double(fastestWithout.count()), ratios.size(),
                ratios[ratios.size() / 2], (unsigned long long)rig.Results(), ring.Dropped());
    return 0;
}
