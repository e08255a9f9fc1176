// Key to sound: from a key's press, through the real clock and the solo engine
// as the player runs them, to the first sounding sample of the built-in
// synthesizer's file output, at timer periods of 10 ms and 1 ms. A press comes
// either on a virtual input, or as a key event into the window's event filter
// that hands it to the computer keyboard device: the same run for each, one
// after the other, so the window's share is the difference.
// The file is written in real time from the moment the device opened, so
// frame n sounds n / 48000 s after that moment (taken as OutPortOpen returns:
// a few microseconds after the file's first period began, which makes the
// figures that much too low). A press counts only when the file was silent
// just before it. The instrument's own sample may begin with silence: that
// onset, measured offline, is shown and taken off before the figures are held
// against the target, one timer period plus one audio period.

#include "app/computer_keys.h"
#include "bench/percentiles.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/computer_keyboard.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/synth/soundfont_search.h"
#include "platform/midi/synth/synth_engine.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/timer.h"
#include "wav_file.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace platform;
namespace vm = platform::virtual_midi;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kPresses = 30;
constexpr uint32_t kOutFlags = 0x34320; // queue of 16384
constexpr uint32_t kInFlags = 0x13320;
// A fast tempo puts a fresh right-hand note in reach every few milliseconds.
constexpr uint32_t kTempo = 50000;
constexpr uint32_t kNoteSpacing = 40; // ticks at 480 per quarter
constexpr auto kHold = std::chrono::milliseconds(30);
constexpr uint8_t kWoodblock = 115;
// The computer keyboard's: a softer note may take longer to reach a sample's step.
constexpr uint32_t kVelocity = 90;
constexpr double kRate = synth_backend::SynthEngine::kSampleRate;
constexpr double kAudioPeriodMs = synth_backend::SynthEngine::kPeriodFrames * 1000.0 / kRate;

// How long after its note-on a woodblock note first sounds, rendered offline
// and rounded to 16 bits as the file is: the least over the song's notes.
// Each render tells the engine it began an hour from now, so that the note,
// due now, is late for it and starts with its first block.
double OwnOnsetMs() {
    constexpr int64_t kHourNs = 3'600'000'000'000;
    const char* chosen = std::getenv("VARNEL_SOUNDFONT");
    synth_backend::SynthEngine engine(
        synth_backend::findSoundFont(chosen ? chosen : "", synth_backend::kSoundFontFolder));
    constexpr int kFrames = 4800;
    std::vector<float> left(kFrames), right(kFrames);
    double least = 1e9;
    const auto render = [&] {
        engine.render(kFrames, left.data(), right.data(), timeGetTimeNs() + kHourNs);
    };
    for (uint32_t note = 60; note < 84; ++note) {
        for (uint32_t message : {0xC0u | kWoodblock << 8, 0x005BB0u, 0x005DB0u, 0x0078B0u})
            (void)engine.queueShort(message);
        for (int settle = 0; settle < 20; ++settle) render();
        (void)engine.queueShort(0x90 | note << 8 | kVelocity << 16);
        render();
        for (int n = 0; n < kFrames; ++n) {
            if (std::lrint(left[n] * 32767) != 0 || std::lrint(right[n] * 32767) != 0) {
                least = std::min(least, n * 1000 / kRate);
                break;
            }
        }
    }
    return least;
}

struct Press {
    double atMs; // since the file began
};

// Where the performer's keys come in.
struct KeySource {
    const char* name;
    const char* device; // the input's name
    std::function<void()> press;
    std::function<void()> release;
};

uint32_t InputNamed(const char* name) {
    for (uint32_t device = 0; device < midiInGetNumDevs(); ++device) {
        MIDIINCAPS caps{};
        if (midiInGetDevCapsA(device, &caps) == MMSYSERR_NOERROR &&
            std::string(caps.productName) == name)
            return device;
    }
    std::printf("no input named %s\n", name);
    std::exit(1);
}

struct Run {
    std::vector<Press> presses;
    Clock::time_point fileStart;
};

Run Play(uint16_t period, const std::string& wav, const KeySource& keys) {
    const uint32_t inDevice = InputNamed(keys.device);
    const MidiHandle clock = SyncCreate(0, nullptr, kSyncInternal, period);
    const MidiHandle out = OutPortOpen(nullptr, 0, clock, kOutFlags);
    Run run{{}, Clock::now()};
    if (out < 32) {
        std::printf("%s: %s\n", wav.c_str(), midiOutGetOpenFailure(0).c_str());
        std::exit(1);
    }
    const MidiHandle in = InPortOpen(nullptr, inDevice, 0, kInFlags);
    InPortSetFilter(in, InPortGetFilter(in) | 0x4000);
    (void)SyncSetTempo(clock, kTempo);
    if (SoloSetup(out, in, 480, 1, 2) != 1) std::abort();
    (void)InPortStart(in);
    SyncRewind(clock);
    SyncArm(clock);
    (void)OutPortPut(out, {0, 0xC0, kWoodblock, 0, 0});
    (void)OutPortPut(out, {0, 0xB0, 91, 0, 0}); // no reverb
    (void)OutPortPut(out, {0, 0xB0, 93, 0, 0}); // no chorus
    for (uint32_t n = 0; n < 8000; ++n) {
        const uint8_t note = uint8_t(60 + n % 24);
        (void)OutPortPut(out, {n == 0 ? 0 : kNoteSpacing / 2, 0x90, note, 100, 0});
        (void)OutPortPut(out, {kNoteSpacing / 2, 0x80, note, 0, 0});
    }
    SyncRun(clock);

    // Gaps spread over a whole timer period, so the presses land at every phase
    // of the step, and long enough for the reverb of the last note to end.
    std::mt19937 random(period);
    std::uniform_int_distribution<int> gap(1'000'000, 1'000'000 + 1000 * period);
    for (unsigned i = 0; i < kPresses; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
        const auto pressed = Clock::now();
        keys.press();
        run.presses.push_back(
            {std::chrono::duration<double, std::milli>(pressed - run.fileStart).count()});
        std::this_thread::sleep_for(kHold);
        keys.release();
        (void)PumpMessages();
    }
    SyncStop(clock);
    (void)InPortClose(in);
    (void)OutPortClose(out); // the synthesizer closes and completes the file
    (void)SyncDestroy(clock);
    vm::waitIdle();
    (void)PumpMessages();
    return run;
}

void Report(uint16_t period, const KeySource& keys, const Run& run, const std::string& wav,
            double ownOnsetMs) {
    const varnel_test::WavFile file = varnel_test::readWav(wav);
    std::vector<double> ms;
    unsigned notSilent = 0;
    for (const Press& press : run.presses) {
        const auto frame = size_t(press.atMs * kRate / 1000);
        const size_t quietFrom = frame - std::min(frame, size_t(kRate / 100)); // 10 ms before
        if (varnel_test::firstSoundingFrame(file, quietFrom) < frame) {
            ++notSilent;
            continue;
        }
        const size_t onset = varnel_test::firstSoundingFrame(file, frame);
        ms.push_back(double(onset) * 1000 / kRate - press.atMs);
    }
    const auto f = PercentilesOf(ms);
    const double target = period + kAudioPeriodMs;
    std::printf("timer period %2u ms, %-14s %zu presses  median %6.2f ms  p99 %6.2f ms  max "
                "%6.2f ms;  less the sample's own onset: max %.2f ms (target %.2f ms: %s)%s\n",
                period, keys.name, ms.size(), f.median, f.p99, f.max, f.max - ownOnsetMs, target,
                f.max - ownOnsetMs <= target ? "met" : "NOT met",
                notSilent ? "  [some presses skipped: not silent before]" : "");
}

} // namespace

int main(int argc, char** argv) {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::string wav = (fs::temp_directory_path() / "varnel-key-to-sound.wav").string();
    setenv("VARNEL_AUDIO_DRIVER", "file", 1);
    setenv("VARNEL_AUDIO_FILE", wav.c_str(), 1);
    midi_registry::enableOnly({"synth", "virtual", "keyboard"});
    (void)OutPortRegisterClass();
    (void)InPortRegisterClass();
    vm::createInput("key");
    const uint32_t virtualKey = InputNamed("key");

    // H, the first key of the right hand, as the window system hands it to
    // the window: the event filter takes it to the computer keyboard.
    QWidget window;
    const CComputerKeys computerKeys(&window);
    const auto sendH = [&window](QEvent::Type type) {
        QKeyEvent key(type, Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
        QCoreApplication::sendEvent(&window, &key);
    };
    const KeySource sources[] = {
        {"virtual input", "key",
         [&] { (void)vm::deliverShort(virtualKey, 0x90 | 60 << 8 | kVelocity << 16, 0); },
         [&] { (void)vm::deliverShort(virtualKey, 0x3C80, 0); }},
        {"window", computer_keyboard::kDeviceName, [&] { sendH(QEvent::KeyPress); },
         [&] { sendH(QEvent::KeyRelease); }},
    };

    const double ownOnsetMs = OwnOnsetMs();
    std::printf("the woodblock's own sample first sounds %.2f ms after its note-on\n", ownOnsetMs);
    for (uint16_t period : {uint16_t(10), uint16_t(1)}) {
        for (const KeySource& keys : sources) {
            const Run run = Play(period, wav, keys);
            Report(period, keys, run, wav, ownOnsetMs);
        }
    }
    fs::remove(wav);
    return 0;
}
