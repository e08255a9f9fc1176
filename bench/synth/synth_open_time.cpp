// Time to open the built-in synthesizer (midiOutOpen: the SoundFont loaded on
// this thread, the audio output started) with each General MIDI SoundFont
// there is, beside what FluidSynth alone takes to make a synthesizer and load
// the same SoundFont. The rounds take the SoundFonts in turn.

#include "bench/percentiles.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/virtual_midi.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fluidsynth.h>
#include <string>
#include <vector>

using namespace platform;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 10;

// Fractional milliseconds, so an interval of 1500 microseconds comes out as 1.5 instead of being
// cut to 1.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Given to FluidSynth as its warning handler, it drops the messages that would otherwise mix with
// the results.
void quiet(int, const char*, void*) {}

struct SoundFont {
    std::string path;
    // Milliseconds, one entry per round in the order measured; the report relies on that order.
    std::vector<double> open, close, bareLoad;
};

void openAndClose(SoundFont& font) {
    // The path has to be in the environment before the open, which takes no SoundFont argument.
    setenv("VARNEL_SOUNDFONT", font.path.c_str(), 1);
    HMIDIOUT out = nullptr;
    auto start = Clock::now();
    if (midiOutOpen(&out, 0, nullptr, 0) != MMSYSERR_NOERROR) {
        std::printf("%s: %s\n", font.path.c_str(), midiOutGetOpenFailure(0).c_str());
        std::exit(1);
    }
    font.open.push_back(msSince(start));
    start = Clock::now();
    (void)midiOutClose(out);
    font.close.push_back(msSince(start));
    // Called after both times are taken, so the wait counts in neither figure.
    virtual_midi::waitIdle();
}

// The timed span runs from the settings to the end of the load; deleting the synthesizer and its
// settings falls outside it.
void loadBare(SoundFont& font) {
    fluid_set_log_function(FLUID_WARN, quiet, nullptr);
    const auto start = Clock::now();
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = new_fluid_synth(settings);
    (void)fluid_synth_sfload(synth, font.path.c_str(), 1);
    font.bareLoad.push_back(msSince(start));
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

} // namespace

int main() {
    const std::string wav = (fs::temp_directory_path() / "varnel-open-bench.wav").string();
    setenv("VARNEL_AUDIO_DRIVER", "file", 1);
    setenv("VARNEL_AUDIO_FILE", wav.c_str(), 1);
    // With only this backend enabled, device 0 in openAndClose is the synthesizer.
    midi_registry::enableOnly({"synth"});

    std::vector<SoundFont> fonts;
    for (const char* name : {"TimGM6mb.sf2", "FluidR3_GM.sf2"}) {
        const fs::path path = fs::path("/usr/share/sounds/sf2") / name;
        if (fs::exists(path)) fonts.push_back({path.string(), {}, {}, {}});
    }
    if (fonts.empty()) {
        std::printf("no SoundFont in /usr/share/sounds/sf2: run scripts/setup.sh\n");
        return 1;
    }
    for (int round = 0; round < kRounds; ++round) {
        for (SoundFont& font : fonts) {
            // The open comes before the bare load, so in round one it is the open that meets a
            // SoundFont this process has not yet read.
            openAndClose(font);
            loadBare(font);
        }
    }
    std::printf("open = midiOutOpen of \"Built-in Synthesizer\" (file output); bare = FluidSynth's "
                "own synthesizer and SoundFont load; %d rounds\n",
                kRounds);
    for (SoundFont& font : fonts) {
        const auto open = PercentilesOf(font.open);
        const auto bare = PercentilesOf(font.bareLoad);
        const auto close = PercentilesOf(font.close);
        // The first open is the front sample, from round one, shown apart from the median because
        // it may carry one-time costs. Sizes are in decimal megabytes, and a ratio of 1.50 means
        // an open of 300 ms against a bare load of 200 ms.
        std::printf("%-38s %6.1f MB  open first %6.1f ms median %6.1f max %6.1f  |  bare median "
                    "%6.1f ms  (open/bare %.2f)  |  close median %5.1f ms\n",
                    font.path.c_str(), double(fs::file_size(font.path)) / 1e6, font.open.front(),
                    open.median, open.max, bare.median, open.median / bare.median, close.median);
    }
    fs::remove(wav);
    return 0;
}
