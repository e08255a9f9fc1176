// Events per second through an output queue with the consumer on another
// thread, against a bare ring with the same count protocol as the baseline.

#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_step.h"
#include "platform/midi/virtual_midi.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <thread>

namespace {

constexpr uint32_t kEventsPerRun = 1 << 16;
constexpr uint16_t kQueueSize = 4096;
// Tempo 0 is ignored by the drain: the consumer's cost is the queue alone.
constexpr MidiEvent kEvent{0, 0, 0, 0, 0};

struct BareRing {
    std::unique_ptr<MidiEvent[]> slots = std::make_unique<MidiEvent[]>(kQueueSize + 1);
    uint32_t writeIndex = 0;
    uint32_t readIndex = 0;
    std::atomic<uint16_t> fillCount{0};

    bool Put(const MidiEvent& event) {
        if (fillCount.load(std::memory_order_acquire) == kQueueSize) return false;
        slots[writeIndex] = event;
        writeIndex = writeIndex == kQueueSize ? 0 : writeIndex + 1;
        fillCount.fetch_add(1, std::memory_order_release);
        return true;
    }
    void Drain() {
        while (fillCount.load(std::memory_order_acquire) != 0) {
            benchmark::DoNotOptimize(slots[readIndex]);
            readIndex = readIndex == kQueueSize ? 0 : readIndex + 1;
            fillCount.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
};

template <typename Drain> class Consumer {
public:
    explicit Consumer(Drain drain)
        : thread_([this, drain] {
              while (!stop_.load(std::memory_order_relaxed)) drain();
          }) {}
    ~Consumer() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_BareRing(benchmark::State& state) {
    BareRing ring;
    Consumer consumer([&ring] { ring.Drain(); });
    for (auto _ : state) {
        for (uint32_t i = 0; i < kEventsPerRun; ++i) {
            while (!ring.Put(kEvent)) std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEventsPerRun);
}

void BM_OutPortPut(benchmark::State& state) {
    platform::virtual_midi::useOnlyVirtualDevices();
    (void)OutPortRegisterClass(); // the port's hidden window
    const uint32_t device = platform::virtual_midi::createOutput("Bench Out");
    SyncClock clock;
    clock.linkedPorts = new OutPort* [1] { nullptr };
    clock.songPosition = 0xFFFFFFFF;
    const MidiHandle handle = OutPortOpen(nullptr, uint16_t(device), MidiHandleOf(&clock), 0x33320);
    OutPort* port = MidiRecordOf<OutPort>(handle);
    if (!port) {
        state.SkipWithError("no port");
        return;
    }
    {
        Consumer consumer([port, &clock] {
            if (!SyncBeginStep(&clock)) return;
            (void)SyncServePort(port, &clock, 0);
            SyncEndStep(&clock);
        });
        for (auto _ : state) {
            for (uint32_t i = 0; i < kEventsPerRun; ++i) {
                while (OutPortPut(handle, kEvent) != 0) std::this_thread::yield();
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEventsPerRun);
    (void)OutPortClose(handle);
    delete[] clock.linkedPorts.load();
    platform::virtual_midi::removeAll();
}

} // namespace

BENCHMARK(BM_BareRing)->UseRealTime();
BENCHMARK(BM_OutPortPut)->UseRealTime();
