// Two measurements through a real JACK server, beside the floor of the JACK
// cycle: a message waits for the next cycle to begin, so one sent at a random
// moment waits half a period at the median and up to a whole period.
//
// 1. Where notes land. From the moment they open, three ports send notes at
//    random moments, in turn: one stamps each as it sends it (placed one
//    period after the send), one without a stamp (at the start of the next
//    cycle, as RtMidi's JACK output places everything: the floor), and one
//    stamps with libjack's jack_frame_time. Each port keeps its own order, so
//    each has its own client. A loop-back client records the frame each note
//    lands on. A frame's time is reckoned from the least late of the loop's
//    cycles between two xruns (an xrun sets the frames against the clock
//    anew); the latency is that time minus the send, the error is the latency
//    minus its median once settled (from 5 s on), for the first second,
//    seconds 1 to 5, and from then on.
// 2. The trip from midiOutShortMsg to the input callback through the loop
//    (out port -> loop -> in port), beside the floor measured on the same
//    notes: from each send to the start of the first cycle after it. An input
//    callback comes at its cycle's start, whatever the note's frame.
//
// Needs a running server: run under scripts/with-jack.sh.
//
//   bench_jack_loopback_latency [seconds of part 1, default 12] [notes of part 2, default 400]

#include "jack_loop.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/jack/cycle_clock.h"
#include "platform/midi/jack/jack_output_port.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/virtual_midi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using varnel_test::JackLoop;

namespace {

struct Spread {
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

Spread spreadOf(std::vector<double> us) {
    if (us.empty()) return {};
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.back()};
}

// ---- 1. Where notes land ----

enum Kind { kStampedAtSending, kNextCycle, kJackFrameTime, kKinds };
const char* const kKindNames[kKinds] = {
    "stamped at sending (ours)", "start of the next cycle (floor)", "stamped with jack_frame_time"};

struct Sent {
    Kind kind;
    int64_t ns;
};

constexpr int64_t kWindowsNs[] = {0, 1'000'000'000, 5'000'000'000};
const char* const kWindowNames[] = {"0-1 s", "1-5 s", "5 s on"};
constexpr size_t kWindows = std::size(kWindowsNs);

size_t windowOf(int64_t sinceOpenNs) {
    size_t window = 0;
    while (window + 1 < kWindows && sinceOpenNs >= kWindowsNs[window + 1]) ++window;
    return window;
}

bool measurePlacement(JackLoop& loop, double seconds) {
    std::unique_ptr<jack_backend::JackOutputPort> ports[kKinds];
    for (auto& port : ports) {
        port = jack_backend::JackOutputPort::open(loop.inputName());
        if (!port) return false;
    }
    const int64_t openedNs = jack_backend::monotonicNowNs();
    const double periodUs = 1e6 * loop.periodFrames() / loop.sampleRate();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pauseUs(0, static_cast<int>(periodUs) - 1);
    std::vector<Sent> sent;
    const auto end = openedNs + static_cast<int64_t>(seconds * 1e9);
    for (uint32_t n = 0; n < (1u << 14) && jack_backend::monotonicNowNs() < end; ++n) {
        const uint8_t note[3] = {0x90, static_cast<uint8_t>(n & 0x7F),
                                 static_cast<uint8_t>(n >> 7 & 0x7F)};
        const auto kind = static_cast<Kind>(n % kKinds);
        const int64_t now = jack_backend::monotonicNowNs();
        if (kind == kStampedAtSending) ports[kind]->send(note, 3);
        if (kind == kNextCycle) ports[kind]->sendStamped(note, 3, std::nullopt);
        if (kind == kJackFrameTime) ports[kind]->sendStamped(note, 3, loop.frameTime());
        sent.push_back({kind, now});
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
    }
    const auto arrivedBy = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (loop.arrivals().size() < sent.size() && std::chrono::steady_clock::now() < arrivedBy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto arrivals = loop.arrivals();
    for (auto& port : ports) port.reset();

    // Frames counted from the first arrival's cycle, which the run never
    // carries 2^31 frames past.
    const double nsPerFrame = 1e9 / loop.sampleRate();
    const jack_nframes_t first = arrivals.empty() ? 0 : arrivals.front().cycleStart;
    auto framesSince = [&](jack_nframes_t frame) {
        return static_cast<double>(static_cast<int32_t>(frame - first));
    };
    const uint32_t xruns = arrivals.empty() ? 0 : arrivals.back().xruns;
    std::vector<double> originNs(xruns + 1, INFINITY);
    for (const auto& arrival : arrivals) {
        double& origin = originNs[arrival.xruns];
        origin = std::min(origin, static_cast<double>(arrival.cycleBeganNs) -
                                      framesSince(arrival.cycleStart) * nsPerFrame);
    }
    std::vector<double> latencyUs[kKinds][kWindows];
    size_t lost = sent.size();
    for (const auto& arrival : arrivals) {
        const uint32_t n = (arrival.message >> 8 & 0x7F) | (arrival.message >> 16 & 0x7F) << 7;
        if (n >= sent.size()) continue;
        --lost;
        const double landedNs = originNs[arrival.xruns] + framesSince(arrival.frame()) * nsPerFrame;
        latencyUs[sent[n].kind][windowOf(sent[n].ns - openedNs)].push_back(
            (landedNs - static_cast<double>(sent[n].ns)) / 1000);
    }

    std::printf("1. Where notes land: %zu notes in %.0f s from the ports' opening, lost %zu, "
                "xruns %u\n",
                sent.size(), seconds, lost, xruns);
    std::printf("   latency median once settled; error = latency - that median, p99 / max\n");
    std::printf("   %-32s %10s", "", "latency");
    for (const char* window : kWindowNames) std::printf("   %17s", window);
    std::printf("\n");
    for (size_t kind = 0; kind < kKinds; ++kind) {
        const double settled = spreadOf(latencyUs[kind][kWindows - 1]).medianUs;
        std::printf("   %-32s %7.0f us", kKindNames[kind], settled);
        for (size_t window = 0; window < kWindows; ++window) {
            std::vector<double> errors;
            for (double us : latencyUs[kind][window]) errors.push_back(std::abs(us - settled));
            const Spread error = spreadOf(errors);
            std::printf("   %6.0f / %6.0f us", error.p99Us, error.maxUs);
        }
        std::printf("\n");
    }
    std::printf("   cycle floor, ideal: median %.0f us, the error up to %.0f us\n", periodUs / 2,
                periodUs / 2);
    return true;
}

// ---- 2. The trip to the input callback ----

std::atomic<int64_t> arrivedAt{0};

void onInput(HMIDIIN, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
    if (message == MIM_DATA) {
        arrivedAt.store(jack_backend::monotonicNowNs(), std::memory_order_release);
    }
}

bool measureTrip(JackLoop& loop, size_t count) {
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
        return false;
    }
    const auto wiredBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!loop.wired() && std::chrono::steady_clock::now() < wiredBy) std::this_thread::yield();

    // A random pause of up to a period before each send spreads the sends
    // evenly over the phase of the JACK cycle.
    const double periodUs = 1e6 * loop.periodFrames() / loop.sampleRate();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pauseUs(0, static_cast<int>(periodUs) - 1);
    std::vector<double> tripUs;
    std::vector<double> floorUs;
    size_t lost = 0;
    for (size_t n = 0; n < count; ++n) {
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
        arrivedAt.store(0, std::memory_order_relaxed);
        const int64_t sent = jack_backend::monotonicNowNs();
        (void)midiOutShortMsg(output, 0x403C90u | static_cast<uint32_t>(n % 2) << 4);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        int64_t arrived = 0;
        while ((arrived = arrivedAt.load(std::memory_order_acquire)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        const auto cycle = loop.firstCycleFrom(sent);
        if (arrived == 0 || !cycle) {
            ++lost;
            continue;
        }
        tripUs.push_back(static_cast<double>(arrived - sent) / 1000.0);
        floorUs.push_back(static_cast<double>(*cycle - sent) / 1000.0);
    }
    (void)midiInClose(input);
    (void)midiOutClose(output);
    virtual_midi::waitIdle();

    // A note sent in the moment between our port's turn in a cycle and the
    // loop-back client's leaves a cycle after the one its floor counts.
    std::vector<double> aboveFloor;
    size_t leftACycleLater = 0;
    for (size_t n = 0; n < tripUs.size(); ++n) {
        const double above = tripUs[n] - floorUs[n];
        if (above > periodUs / 2) {
            ++leftACycleLater;
        } else {
            aboveFloor.push_back(above);
        }
    }
    const Spread floor = spreadOf(floorUs);
    const Spread trip = spreadOf(tripUs);
    auto print = [](const char* name, Spread spread) {
        std::printf("   %-34s median %7.0f us   p99 %7.0f us\n", name, spread.medianUs,
                    spread.p99Us);
    };
    std::printf("2. midiOutShortMsg -> input callback through the loop, %zu notes\n", count);
    print("cycle floor, ideal", {periodUs / 2, periodUs * 0.99, periodUs});
    print("cycle floor, measured (baseline)", floor);
    print("trip", trip);
    print("trip above its floor", spreadOf(aboveFloor));
    std::printf("   ratio trip / floor: median %.2f, p99 %.2f; a cycle after their floor's %zu, "
                "lost %zu\n",
                trip.medianUs / floor.medianUs, trip.p99Us / floor.p99Us, leftACycleLater, lost);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 12;
    const size_t notes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 400;
    if (std::getenv("VARNEL_JACK_SERVER_RUNNING") == nullptr) {
        std::printf("no JACK server: run under scripts/with-jack.sh\n");
        return 0;
    }
    JackLoop loop("varnel-bench-loop");
    if (!loop.running()) {
        std::printf("the JACK server took no client\n");
        return 1;
    }
    std::printf("JACK period %u frames at %u Hz = %.0f us\n", loop.periodFrames(),
                loop.sampleRate(), 1e6 * loop.periodFrames() / loop.sampleRate());
    if (!measurePlacement(loop, seconds) || !measureTrip(loop, notes)) {
        std::printf("the JACK loop could not be set up\n");
        return 1;
    }
    return 0;
}
