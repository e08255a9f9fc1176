// Time from midiOutShortMsg to the input callback through a real JACK server
// (out port -> a loop-back client -> in port), beside the same trip through the
// virtual devices, where only our own service thread lies between the two.
// Needs a running server: run under scripts/with-jack.sh.
//
//   bench_jack_loopback_latency [samples, default 400]

#include "jack_loop.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/virtual_midi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> arrivedAt{0};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

void onInput(HMIDIIN, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
    if (message == MIM_DATA) arrivedAt.store(nowNs(), std::memory_order_release);
}

struct Figures {
    double medianUs = 0;
    double p99Us = 0;
    size_t lost = 0;
};

// Sends one note at a time and waits for it; a random pause before each send
// spreads the sends over the phase of the JACK cycle.
template <typename Send> Figures measure(size_t samples, Send send) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pauseUs(0, 6000);
    std::vector<double> latencies;
    Figures figures;
    for (size_t n = 0; n < samples; ++n) {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        arrivedAt.store(0, std::memory_order_relaxed);
        int64_t start = nowNs();
        send(0x403C90u | static_cast<uint32_t>(n % 2) << 4); // note on, note off
        auto deadline = Clock::now() + std::chrono::milliseconds(200);
        int64_t arrived = 0;
        while ((arrived = arrivedAt.load(std::memory_order_acquire)) == 0 &&
               Clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (arrived == 0) {
            ++figures.lost;
            continue;
        }
        latencies.push_back(static_cast<double>(arrived - start) / 1000.0);
    }
    if (latencies.empty()) return figures;
    std::sort(latencies.begin(), latencies.end());
    figures.medianUs = latencies[latencies.size() / 2];
    figures.p99Us = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    return figures;
}

std::optional<Figures> jackLoop(size_t samples) {
    varnel_test::JackLoop loop("varnel-bench-loop");
    if (!loop.running()) return std::nullopt;
    midi_registry::enableOnly({"jack"});
    auto out = varnel_test::deviceNamed<MIDIOUTCAPS>(loop.inputName(), midiOutGetNumDevs(),
                                                     midiOutGetDevCapsA);
    auto in = varnel_test::deviceNamed<MIDIINCAPS>(loop.outputName(), midiInGetNumDevs(),
                                                   midiInGetDevCapsA);
    HMIDIOUT output = nullptr;
    HMIDIIN input = nullptr;
    if (!out || !in || midiOutOpen(&output, *out, nullptr, 0) != MMSYSERR_NOERROR ||
        midiInOpen(&input, *in, &onInput, 0) != MMSYSERR_NOERROR ||
        midiInStart(input) != MMSYSERR_NOERROR) {
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Figures figures =
        measure(samples, [output](uint32_t message) { (void)midiOutShortMsg(output, message); });
    (void)midiInClose(input);
    (void)midiOutClose(output);
    virtual_midi::waitIdle();
    return figures;
}

Figures virtualLoop(size_t samples) {
    virtual_midi::useOnlyVirtualDevices();
    uint32_t out = virtual_midi::createOutput("bench out");
    uint32_t in = virtual_midi::createInput("bench in");
    HMIDIOUT output = nullptr;
    HMIDIIN input = nullptr;
    (void)midiOutOpen(&output, out, nullptr, 0);
    (void)midiInOpen(&input, in, &onInput, 0);
    (void)midiInStart(input);
    Figures figures = measure(samples, [&](uint32_t message) {
        (void)midiOutShortMsg(output, message);
        for (const auto& sent : virtual_midi::takeReceived(out)) {
            virtual_midi::deliverShort(in, sent.shortMessage, 0);
        }
    });
    (void)midiInClose(input);
    (void)midiOutClose(output);
    virtual_midi::waitIdle();
    return figures;
}

void print(const char* name, const Figures& figures) {
    std::printf("%-28s median %8.1f us   p99 %8.1f us   lost %zu\n", name, figures.medianUs,
                figures.p99Us, figures.lost);
}

} // namespace

int main(int argc, char** argv) {
    size_t samples = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 400;
    if (std::getenv("VARNEL_JACK_SERVER_RUNNING") == nullptr) {
        std::printf("no JACK server: run under scripts/with-jack.sh\n");
        return 0;
    }
    Figures baseline = virtualLoop(samples);
    auto jack = jackLoop(samples);
    if (!jack) {
        std::printf("the JACK loop could not be set up\n");
        return 1;
    }
    std::printf("send -> input callback, %zu notes each\n", samples);
    print("virtual devices (baseline)", baseline);
    print("JACK loop-back", *jack);
    std::printf("ratio JACK / baseline: median %.1f, p99 %.1f\n",
                jack->medianUs / baseline.medianUs, jack->p99Us / baseline.p99Us);
    return 0;
}
