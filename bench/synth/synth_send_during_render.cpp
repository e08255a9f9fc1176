// How long midiOutShortMsg takes on a thread (run like the clock's timer
// thread: every millisecond, the messages due) while the built-in synthesizer
// renders a dense song in real time. Beside it, in the same run, in turns:
// - floor: the same sends to a virtual output, the device lists' own cost;
// - direct: what a program without our queue would do, calling FluidSynth's
//   thread-safe API (fluid_synth_noteon ...) while a thread renders the same
//   song in periods of 128 frames: each call may wait for a render.
// Targets for the synthesizer: p99 under 20 us, longest under 200 us.

#include "bench/percentiles.h"
#include "dense_song.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/synth/soundfont_search.h"
#include "platform/midi/synth/synth_engine.h"
#include "platform/midi/virtual_midi.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fluidsynth.h>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace platform;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
namespace vm = platform::virtual_midi;

namespace {

constexpr int kRounds = 3;
constexpr auto kRoundLength = std::chrono::seconds(4);

struct Times {
    std::vector<double> us;
};

// Like the clock's timer thread: real-time priority when allowed.
void takeTimerPriority() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param priority{};
    priority.sched_priority = 40;
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}

// Plays the song for one round through `send`, timing every call.
void playRound(const std::function<void(uint32_t)>& send, Times& times) {
    std::thread sender([&] {
        takeTimerPriority();
        for (uint32_t message : varnel_bench::denseSongStart()) send(message);
        const auto start = Clock::now();
        for (uint64_t ms = 0; Clock::now() - start < kRoundLength; ++ms) {
            for (uint32_t message : varnel_bench::denseSongAt(ms)) {
                const auto before = Clock::now();
                send(message);
                times.us.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
        }
    });
    sender.join();
}

void playOnDevice(uint32_t device, Times& times) {
    HMIDIOUT out = nullptr;
    if (midiOutOpen(&out, device, nullptr, 0) != MMSYSERR_NOERROR) {
        std::printf("device %u: %s\n", device, midiOutGetOpenFailure(device).c_str());
        std::exit(1);
    }
    playRound([out](uint32_t message) { (void)midiOutShortMsg(out, message); }, times);
    (void)midiOutReset(out);
    (void)midiOutClose(out);
    vm::waitIdle();
    (void)vm::takeReceived(device);
}

// FluidSynth's own locking API while a thread renders in real time.
void playDirect(const std::string& soundFont, Times& times, Times& renders, int& voices) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", 48000);
    fluid_synth_t* synth = new_fluid_synth(settings);
    (void)fluid_synth_sfload(synth, soundFont.c_str(), 1);
    std::atomic<bool> playing{true};
    std::thread audio([&] {
        constexpr int kFrames = 128;
        float left[kFrames], right[kFrames];
        const auto start = Clock::now();
        for (int64_t period = 1; playing.load(); ++period) {
            const auto before = Clock::now();
            fluid_synth_write_float(synth, kFrames, left, 0, 1, right, 0, 1);
            renders.us.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - before).count());
            if (period % 375 == 0)
                voices = std::max(voices, fluid_synth_get_active_voice_count(synth));
            std::this_thread::sleep_until(
                start + std::chrono::nanoseconds(period * kFrames * 1'000'000'000 / 48000));
        }
    });
    playRound([synth](uint32_t message) { synth_backend::playShortMessage(synth, message); },
              times);
    playing.store(false);
    audio.join();
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

void print(const char* name, const Times& times) {
    const auto f = PercentilesOf(times.us);
    std::printf("%-34s %8zu calls  median %7.2f us  p99 %7.2f us  max %8.2f us\n", name,
                times.us.size(), f.median, f.p99, f.max);
}

} // namespace

int main() {
    fluid_set_log_function(
        FLUID_WARN, [](int, const char*, void*) {}, nullptr);
    const std::string wav = (fs::temp_directory_path() / "varnel-send-bench.wav").string();
    setenv("VARNEL_AUDIO_DRIVER", "file", 1);
    setenv("VARNEL_AUDIO_FILE", wav.c_str(), 1);
    midi_registry::enableOnly({"synth", "virtual"});
    const uint32_t floorDevice = vm::createOutput("floor");
    const std::string soundFont = synth_backend::findSoundFont(
        std::getenv("VARNEL_SOUNDFONT") ? std::getenv("VARNEL_SOUNDFONT") : "",
        synth_backend::kSoundFontFolder);

    Times synth, floor, direct, renders;
    int voices = 0;
    for (int round = 0; round < kRounds; ++round) {
        playOnDevice(0, synth);
        playOnDevice(floorDevice, floor);
        playDirect(soundFont, direct, renders, voices);
    }
    std::printf("SoundFont %s; %d rounds of %lld s each\n", soundFont.c_str(), kRounds,
                static_cast<long long>(kRoundLength.count()));
    print("Built-in Synthesizer", synth);
    print("floor: virtual output", floor);
    print("direct: FluidSynth's locked calls", direct);
    const auto render = PercentilesOf(renders.us);
    std::printf("a render of 128 frames takes median %.0f us, max %.0f us; up to %d voices\n",
                render.median, render.max, voices);
    const auto s = PercentilesOf(synth.us);
    std::printf("targets (p99 < 20 us, max < 200 us): %s\n",
                s.p99 < 20 && s.max < 200 ? "met" : "NOT met");
    fs::remove(wav);
    return 0;
}
