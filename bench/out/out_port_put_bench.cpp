// Events per second from OutPortPut on this thread to the clock step's drain
// on another, beside two rings of the same size and event with the consumer
// on another thread:
// - the floor: a bare single-producer ring, each index on a cache line of its
//   own and each side keeping its last reading of the other's index, so that
//   it touches a shared line only when it must;
// - the port's own protocol on that layout: one fill count that both sides
//   change with a read-modify-write per event, what the port's queue must do.
// Rounds of the three alternate; each times one batch from the first put
// until the consumer has taken the last event.
//
//   out_port_put_bench [seconds, default 2]

#include "bench/percentiles.h"
#include "bench/run_seconds.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_step.h"
#include "platform/midi/virtual_midi.h"
#include "platform/window/window.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kEventsPerRound = 1 << 20;
constexpr uint16_t kQueueSize = 4096;
// Tempo 0 is ignored by the drain: the consumer's cost is the queue alone.
constexpr MidiEvent kEvent{0, 0, 0, 0, 0};

class BareRing {
public:
    bool Put(const MidiEvent& event) {
        const uint32_t next = write_ == kQueueSize ? 0 : write_ + 1;
        if (next == readSeen_) {
            readSeen_ = read_.load(std::memory_order_acquire);
            if (next == readSeen_) return false;
        }
        slots_[write_] = event;
        write_ = next;
        published_.store(next, std::memory_order_release);
        return true;
    }
    // Consumer side: takes what the last reading of the write index covers.
    void Drain() {
        writeSeen_ = published_.load(std::memory_order_acquire);
        while (taken_ != writeSeen_) {
            benchmark::DoNotOptimize(slots_[taken_]);
            taken_ = taken_ == kQueueSize ? 0 : taken_ + 1;
            read_.store(taken_, std::memory_order_release);
        }
    }
    bool Empty() const {
        return read_.load(std::memory_order_acquire) == published_.load(std::memory_order_acquire);
    }

private:
    std::unique_ptr<MidiEvent[]> slots_ = std::make_unique<MidiEvent[]>(kQueueSize + 1);
    // Each side's own line, then each side's published index on a line of its own.
    alignas(64) uint32_t write_ = 0;
    uint32_t readSeen_ = 0;
    alignas(64) uint32_t taken_ = 0;
    uint32_t writeSeen_ = 0;
    alignas(64) std::atomic<uint32_t> published_{0};
    alignas(64) std::atomic<uint32_t> read_{0};
};

// The port's protocol on the bare ring's layout: one fill count that both
// sides change with a read-modify-write, each index owned by one side.
class CountRing {
public:
    bool Put(const MidiEvent& event) {
        if (fill_.load(std::memory_order_acquire) == kQueueSize) return false;
        slots_[write_] = event;
        write_ = write_ == kQueueSize ? 0 : write_ + 1;
        fill_.fetch_add(1, std::memory_order_release);
        return true;
    }
    void Drain() {
        while (fill_.load(std::memory_order_acquire) != 0) {
            benchmark::DoNotOptimize(slots_[read_]);
            read_ = read_ == kQueueSize ? 0 : read_ + 1;
            fill_.fetch_sub(1, std::memory_order_acq_rel);
        }
    }
    bool Empty() const { return fill_.load(std::memory_order_acquire) == 0; }

private:
    std::unique_ptr<MidiEvent[]> slots_ = std::make_unique<MidiEvent[]>(kQueueSize + 1);
    alignas(64) uint32_t write_ = 0;
    alignas(64) uint32_t read_ = 0;
    alignas(64) std::atomic<uint16_t> fill_{0};
};

// Runs a drain on a thread of its own for one round.
template <typename Drain> class Consumer {
public:
    explicit Consumer(Drain drain)
        : thread_([this, drain] {
              running_.store(true);
              while (!stop_.load(std::memory_order_relaxed)) drain();
          }) {
        while (!running_.load()) std::this_thread::yield();
    }
    ~Consumer() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Millions of events per second for one round.
template <typename Put, typename Empty> double TimeRound(Put put, Empty empty) {
    const auto start = Clock::now();
    for (uint32_t i = 0; i < kEventsPerRound; ++i) {
        while (!put()) std::this_thread::yield();
    }
    while (!empty()) std::this_thread::yield();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return kEventsPerRound / seconds / 1e6;
}

template <typename Ring> double RingRound() {
    Ring ring;
    Consumer consumer([&ring] { ring.Drain(); });
    return TimeRound([&ring] { return ring.Put(kEvent); }, [&ring] { return ring.Empty(); });
}

// A linked output port whose clock stands at the end of time, so that every
// queued event is due at once.
class Port {
public:
    Port() {
        platform::virtual_midi::useOnlyVirtualDevices();
        (void)OutPortRegisterClass();
        device_ = platform::virtual_midi::createOutput("put bench");
        clock_.linkedPorts = new OutPort* [1] { nullptr };
        clock_.songPosition = 0xFFFFFFFF;
        handle_ = OutPortOpen(nullptr, uint16_t(device_), MidiHandleOf(&clock_), 0x33320);
        port_ = MidiRecordOf<OutPort>(handle_);
        if (!port_) {
            std::fprintf(stderr, "out_port_put_bench: the port did not open\n");
            std::exit(1);
        }
    }
    ~Port() {
        (void)OutPortClose(handle_);
        do {
            platform::virtual_midi::waitIdle();
        } while (platform::PumpMessages() != 0);
        delete[] clock_.linkedPorts.load();
        platform::virtual_midi::removeAll();
    }

    // Where the record starts within a cache line decides which of its fields
    // share a line, and so how often the two threads contend for one.
    size_t LineOffset() const { return reinterpret_cast<uintptr_t>(port_) % 64; }

    double Round() {
        OutPort* port = port_;
        SyncClock& clock = clock_;
        Consumer consumer([port, &clock] {
            if (!SyncBeginStep(&clock)) return;
            (void)SyncServePort(port, &clock, 0);
            SyncEndStep(&clock);
        });
        const MidiHandle handle = handle_;
        return TimeRound([handle] { return OutPortPut(handle, kEvent) == 0; },
                         [port] { return port->fillCount.load() == 0; });
    }

private:
    uint32_t device_ = 0;
    SyncClock clock_;
    MidiHandle handle_ = 0;
    OutPort* port_ = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    const double seconds = RunSeconds(argc, argv, 2.0, "out_port_put_bench [seconds]");
    Port port;
    std::vector<double> bare, count, put;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        bare.push_back(RingRound<BareRing>());
        count.push_back(RingRound<CountRing>());
        put.push_back(port.Round());
    }
    const double putRate = PercentilesOf(put).median, bareRate = PercentilesOf(bare).median,
                 countRate = PercentilesOf(count).median;
    std::printf("%zu rounds of %u events each, queue of %u, consumer on another thread; the port's "
                "record starts %zu bytes into a cache line\n",
                put.size(), kEventsPerRound, unsigned(kQueueSize), port.LineOffset());
    const auto row = [](const char* name, const std::vector<double>& rates, double median) {
        std::printf("  %-26s median %7.2f M events/s  (rounds %.2f .. %.2f)\n", name, median,
                    *std::min_element(rates.begin(), rates.end()),
                    *std::max_element(rates.begin(), rates.end()));
    };
    row("OutPortPut to the drain", put, putRate);
    row("bare ring (the floor)", bare, bareRate);
    row("fill-count ring", count, countRate);
    std::printf("  OutPortPut / bare ring %.3f;  OutPortPut / fill-count ring %.2f\n",
                putRate / bareRate, putRate / countRate);
    return 0;
}
