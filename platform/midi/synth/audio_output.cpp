/*
 * Picks where the synthesizer's samples go and opens it: a WAV file, one named FluidSynth driver,
 * or the first desktop driver that opens. A choice becomes a list of driver names, which are tried
 * in turn through the engine's settings until one yields a driver. Every output holds a
 * process-wide flag from construction to destruction, so a failed attempt must be destroyed before
 * the next one is made.
 */
#include "platform/midi/synth/audio_output.h"

#include "platform/midi/jack/jack_client.h"
#include "platform/midi/midi_backend.h"
#include "platform/midi/synth/file_output.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>
#include <vector>

namespace platform::synth_backend {
namespace {

// Set while an AudioOutput exists; taken in its constructor and given back in its destructor.
std::atomic<bool> gPlaying{false};

constexpr std::string_view kFileDriver = "file";

// What a desktop user expects, most likely first: PipeWire runs on current
// desktops (also behind PulseAudio's interface), then PulseAudio, bare ALSA,
// and JACK for those who run a server on purpose.
constexpr std::array<std::string_view, 4> kDesktopOrder{"pipewire", "pulseaudio", "alsa", "jack"};

struct DriverName {
    std::string_view name; // FluidSynth's
    std::string_view shown;
};

constexpr std::array<DriverName, 6> kShownNames{{
    {"pipewire", "PipeWire"},
    {"pulseaudio", "PulseAudio"},
    {"alsa", "ALSA"},
    {"jack", "JACK"},
    {"oss", "OSS"},
    {"sdl2", "SDL2"},
}};

// The base constructor takes the playing flag before the driver is created, and the destructor
// deletes the driver before the base gives the flag back, so two drivers never overlap. The driver
// keeps a pointer to the engine, which must outlive this object.
class DriverOutput final : public AudioOutput {
public:
    // The driver named in the engine's settings; check opened().
    explicit DriverOutput(SynthEngine& engine)
        : driver_(
              new_fluid_audio_driver2(engine.settings(), &SynthEngine::renderCallback, &engine)) {}
    ~DriverOutput() override {
        if (driver_ != nullptr) delete_fluid_audio_driver(driver_);
    }

    [[nodiscard]] bool opened() const { return driver_ != nullptr; }

private:
    fluid_audio_driver_t* driver_;
};

// FluidSynth's drivers as built here (Debian's has no PipeWire driver).
std::vector<std::string> availableDrivers(fluid_settings_t* settings) {
    std::vector<std::string> names;
    // The lambda captures nothing so that it converts to the C callback; the vector travels
    // through the void pointer.
    fluid_settings_foreach_option(
        settings, "audio.driver", &names, [](void* list, const char*, const char* option) {
            static_cast<std::vector<std::string>*>(list)->emplace_back(option);
        });
    return names;
}

std::string shownName(std::string_view driver) {
    for (const DriverName& known : kShownNames) {
        if (known.name == driver) return std::string(known.shown);
    }
    // A driver missing from the table appears under FluidSynth's own name.
    return std::string(driver);
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::unique_ptr<AudioOutput> openDriver(SynthEngine& engine,
                                        const std::vector<std::string>& drivers) {
    std::vector<std::string> tried;
    for (const std::string& driver : drivers) {
        // FluidSynth's JACK client would start a server when none runs.
        if (driver == "jack" && !jack_backend::serverRunning()) {
            tried.push_back("JACK (no server running)");
            continue;
        }
        tried.push_back(shownName(driver));
        // FluidSynth reads the driver's name from the settings when the driver is created, so this
        // comes before the output is made.
        fluid_settings_setstr(engine.settings(), "audio.driver", driver.c_str());
        // An output that did not open dies at the end of this pass, which frees the playing flag
        // for the next driver.
        auto output = std::make_unique<DriverOutput>(engine);
        if (output->opened()) {
            engine.followDriverSampleRate();
            return output;
        }
    }
    throw midi_backend::OpenError("No audio output could be opened (tried: " + joined(tried) +
                                  "): start the desktop's sound server, or set "
                                  "VARNEL_AUDIO_DRIVER=file to play into a WAV file");
}

} // namespace

AudioOutput::AudioOutput() {
    // When this throws, the destructor does not run, so the flag stays with the output that holds
    // it.
    if (gPlaying.exchange(true, std::memory_order_acq_rel)) {
        throw midi_backend::OpenError("The built-in synthesizer is already playing");
    }
}

AudioOutput::~AudioOutput() {
    gPlaying.store(false, std::memory_order_release);
}

std::unique_ptr<AudioOutput> openAudioOutput(SynthEngine& engine, const std::string& driver,
                                             const std::string& fileName) {
    if (driver == kFileDriver) return std::make_unique<FileOutput>(engine, fileName);
    const std::vector<std::string> available = availableDrivers(engine.settings());
    if (driver.empty()) {
        std::vector<std::string> desktop;
        // Keeps the order of preference, not FluidSynth's: if it offers alsa, jack and pulseaudio,
        // they are tried as pulseaudio, alsa, jack.
        for (std::string_view name : kDesktopOrder) {
            if (std::find(available.begin(), available.end(), name) != available.end())
                desktop.emplace_back(name);
        }
        return openDriver(engine, desktop);
    }
    if (std::find(available.begin(), available.end(), driver) == available.end()) {
        throw midi_backend::OpenError("VARNEL_AUDIO_DRIVER=" + driver +
                                      " is no audio driver here: choose one of " +
                                      joined(available));
    }
    // A driver asked for by name has no fallback; jack still needs a running server.
    return openDriver(engine, {driver});
}

} // namespace platform::synth_backend
