// Time from midiOutShortMsg to the input callback through a real JACK server
// (out port -> a loop-back client -> in port), beside the floor any JACK
// client has: a message waits for the next cycle to begin. Sent at a random
// moment, it waits half a period at the median and up to a whole period. The
// floor is measured on the same notes: from each send to the start of the
// first cycle after it, as the loop-back client saw that cycle begin.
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

struct Spread {
    double medianUs = 0;
    double p99Us = 0;
};

Spread spreadOf(std::vector<double> us) {
    if (us.empty()) return {};
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

struct Samples {
    std::vector<double> latencyUs;
    std::vector<double> floorUs;
    size_t lost = 0;
};

// Sends one note at a time and waits for it; a random pause of up to a period
// before each send spreads the sends evenly over the phase of the JACK cycle.
Samples measure(size_t count, HMIDIOUT output, const varnel_test::JackLoop& loop, double periodUs) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pauseUs(0, static_cast<int>(periodUs) - 1);
    Samples samples;
    for (size_t n = 0; n < count; ++n) {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        arrivedAt.store(0, std::memory_order_relaxed);
        const int64_t sent = nowNs();
        (void)midiOutShortMsg(output, 0x403C90u | static_cast<uint32_t>(n % 2) << 4);
        auto deadline = Clock::now() + std::chrono::milliseconds(200);
        int64_t arrived = 0;
        while ((arrived = arrivedAt.load(std::memory_order_acquire)) == 0 &&
               Clock::now() < deadline) {
            std::this_thread::yield();
        }
        const auto cycle = loop.firstCycleFrom(sent);
        if (arrived == 0 || !cycle) {
            ++samples.lost;
            continue;
        }
        samples.latencyUs.push_back(static_cast<double>(arrived - sent) / 1000.0);
        samples.floorUs.push_back(static_cast<double>(*cycle - sent) / 1000.0);
    }
    return samples;
}

void print(const char* name, Spread spread) {
    std::printf("%-36s median %8.1f us   p99 %8.1f us\n", name, spread.medianUs, spread.p99Us);
}

} // namespace

int main(int argc, char** argv) {
    size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 400;
    if (std::getenv("VARNEL_JACK_SERVER_RUNNING") == nullptr) {
        std::printf("no JACK server: run under scripts/with-jack.sh\n");
        return 0;
    }
    varnel_test::JackLoop loop("varnel-bench-loop");
    if (!loop.running()) {
        std::printf("the JACK server took no client\n");
        return 1;
    }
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
        std::printf("the JACK loop could not be set up\n");
        return 1;
    }
    const auto wiredBy = Clock::now() + std::chrono::seconds(5);
    while (!loop.wired() && Clock::now() < wiredBy) std::this_thread::yield();

    const double periodUs = 1e6 * loop.periodFrames() / loop.sampleRate();
    const Samples samples = measure(count, output, loop, periodUs);
    (void)midiInClose(input);
    (void)midiOutClose(output);
    virtual_midi::waitIdle();

    // A note sent in the moment between our port's turn in a cycle and the
    // loop-back client's leaves a cycle after the one its floor counts.
    std::vector<double> aboveFloor;
    size_t leftACycleLater = 0;
    for (size_t n = 0; n < samples.latencyUs.size(); ++n) {
        const double above = samples.latencyUs[n] - samples.floorUs[n];
        if (above > periodUs / 2) {
            ++leftACycleLater;
        } else {
            aboveFloor.push_back(above);
        }
    }
    const Spread floor = spreadOf(samples.floorUs);
    const Spread jack = spreadOf(samples.latencyUs);
    std::printf("send -> input callback, %zu notes; JACK period %u frames at %u Hz = %.0f us\n",
                count, loop.periodFrames(), loop.sampleRate(), periodUs);
    print("cycle floor, ideal", {periodUs / 2, periodUs * 0.99});
    print("cycle floor, measured (baseline)", floor);
    print("JACK loop-back", jack);
    print("loop-back above its floor", spreadOf(aboveFloor));
    std::printf("ratio loop-back / floor: median %.2f, p99 %.2f\n", jack.medianUs / floor.medianUs,
                jack.p99Us / floor.p99Us);
    std::printf("left a cycle after their floor's %zu, lost %zu\n", leftACycleLater, samples.lost);
    return 0;
}
