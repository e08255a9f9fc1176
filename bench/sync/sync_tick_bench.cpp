// The cost of one clock step. Baseline: a running clock with no ports, which
// pays only the tick arithmetic. Then four linked ports (the application's
// flags without timing clock, so every step does the same work) whose queues
// hold events that are not yet due, and four ports with 16 events due each.

#include "midi/file/midi_event.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/window/window.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPortFlags = 0x33320 & ~kPortRealTime;
constexpr unsigned kPorts = 4;
constexpr uint32_t kDuePerPort = 16;
// 480 ticks per quarter, 10 ms: exactly 16 ticks per step.
constexpr uint32_t kSixteenTicksTempo = 300000;

platform::LRESULT Ignore(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) {
    return 0;
}

class Rig {
public:
    explicit Rig(unsigned ports) {
        platform::virtual_midi::useOnlyVirtualDevices();
        platform::manual_timer::enable(true);
        static const bool registered = [] {
            platform::WNDCLASSA windowClass;
            windowClass.windowProc = Ignore;
            windowClass.className = "SyncTickBench";
            return platform::RegisterClassA(&windowClass) != 0;
        }();
        (void)registered;
        (void)OutPortRegisterClass();
        window_ = platform::CreateWindowExA(0, "SyncTickBench", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                            nullptr, nullptr);
        clock_ = SyncCreate(0, window_, kSyncInternal, 10);
        for (unsigned i = 0; i < ports; ++i) {
            devices_.push_back(platform::virtual_midi::createOutput("bench " + std::to_string(i)));
            ports_.push_back(OutPortOpen(window_, uint16_t(devices_.back()), clock_, kPortFlags));
        }
        (void)SyncSetTempo(clock_, kSixteenTicksTempo);
        SyncStart(clock_);
    }
    ~Rig() {
        for (MidiHandle port : ports_) (void)OutPortClose(port);
        (void)SyncDestroy(clock_);
        // The records go once their close notices have come back.
        do {
            platform::virtual_midi::waitIdle();
        } while (platform::PumpMessages() != 0);
        platform::DestroyWindow(window_);
        platform::virtual_midi::removeAll();
    }

    // Queues count events per port, the first after delta ticks, the others
    // one tick apart.
    void Queue(uint32_t delta, uint32_t count) {
        for (MidiHandle port : ports_) {
            for (uint32_t i = 0; i < count; ++i)
                (void)OutPortPut(port, MidiEvent{i == 0 ? delta : 1, 0x92, 60, 1, 0});
        }
    }
    uint16_t Fill(unsigned port) const { return MidiRecordOf<OutPort>(ports_[port])->fillCount; }
    void Drop() {
        for (uint32_t device : devices_) (void)platform::virtual_midi::takeReceived(device);
        (void)platform::PumpMessages();
    }
    MidiHandle Clock() const { return clock_; }

private:
    platform::HWND window_ = nullptr;
    MidiHandle clock_ = 0;
    std::vector<uint32_t> devices_;
    std::vector<MidiHandle> ports_;
};

// Steps post a beat every 30 steps; the posted-message queue is bounded, so
// the user-interface side takes them now and then, outside the timing.
void StepAndServe(benchmark::State& state, Rig& rig) {
    constexpr uint32_t kServeEvery = 65536;
    uint32_t untilServe = kServeEvery;
    for (auto _ : state) {
        SyncTick(rig.Clock());
        if (--untilServe == 0) {
            state.PauseTiming();
            rig.Drop();
            untilServe = kServeEvery;
            state.ResumeTiming();
        }
    }
}

void BM_StepNoPorts(benchmark::State& state) {
    Rig rig(0);
    StepAndServe(state, rig);
}
BENCHMARK(BM_StepNoPorts);

void BM_StepFourPortsNothingDue(benchmark::State& state) {
    Rig rig(kPorts);
    rig.Queue(0xF0000000, 1);
    StepAndServe(state, rig);
}
BENCHMARK(BM_StepFourPortsNothingDue);

void BM_StepFourPorts64Due(benchmark::State& state) {
    Rig rig(kPorts);
    constexpr uint32_t kBatch = 3000; // fits the queue of 4096 on top of what is left
    for (auto _ : state) {
        if (rig.Fill(0) < kDuePerPort + 1) {
            state.PauseTiming();
            rig.Drop();
            rig.Queue(1, kBatch);
            state.ResumeTiming();
        }
        SyncTick(rig.Clock());
    }
    state.counters["events"] = benchmark::Counter(double(state.iterations()) * kPorts * kDuePerPort,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StepFourPorts64Due);

} // namespace
