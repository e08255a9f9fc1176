// The built-in synthesizer through the numbered device list, as the MIDI layer
// reaches it, rendering into a WAV file in real time.

#include "../callback_log.h"
#include "file_size_limit.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/synth/file_output.h"
#include "platform/midi/virtual_midi.h"
#include "wav_file.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;
using varnel_test::CallbackLog;
namespace fs = std::filesystem;

// Each test starts with the synthesizer as the one enabled backend, set through environment
// variables to write a WAV file. Tests change a variable before they open, and TearDown clears
// them all so that nothing leaks into the next test.
class SynthDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests open device 0 by number, so other backends are kept out of the list.
        midi_registry::enableOnly({"synth"});
        wavPath = fs::temp_directory_path() / ("varnel-synth-" + std::to_string(getpid()) + ".wav");
        useFileOutput();
    }

    // The default SoundFont, into a file of the test's own.
    void useFileOutput() {
        // Also called between opens within a test, to undo whatever variable a case has changed.
        setenv("VARNEL_AUDIO_DRIVER", "file", 1);
        setenv("VARNEL_AUDIO_FILE", wavPath.c_str(), 1);
        unsetenv("VARNEL_SOUNDFONT");
    }

    void TearDown() override {
        // Only a device still open is closed here. A test that closes it itself sets the handle to
        // null, or this would close it a second time.
        if (handle != nullptr) {
            EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
        }
        // Waits before the file is removed and before the log that receives the callbacks is
        // destroyed with the fixture.
        virtual_midi::waitIdle();
        unsetenv("VARNEL_AUDIO_DRIVER");
        unsetenv("VARNEL_AUDIO_FILE");
        unsetenv("VARNEL_SOUNDFONT");
        fs::remove(wavPath);
    }

    MMRESULT open() { return midiOutOpen(&handle, 0, &CallbackLog::onOutput, log.instance()); }

    // The open fails and says why.
    std::string failure() {
        EXPECT_NE(open(), MMSYSERR_NOERROR);
        // A null handle also keeps TearDown from closing a device that never opened.
        EXPECT_EQ(handle, nullptr);
        return midiOutGetOpenFailure(0);
    }

    CallbackLog log;
    HMIDIOUT handle = nullptr;
    fs::path wavPath;
};

TEST_F(SynthDeviceTest, IsTheFirstOutputAndTheOnly) {
    ASSERT_EQ(midiOutGetNumDevs(), 1u);
    MIDIOUTCAPS caps{};
    ASSERT_EQ(midiOutGetDevCapsA(0, &caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.productName, "Built-in Synthesizer");
    EXPECT_EQ(midiInGetNumDevs(), 0u);
}

TEST_F(SynthDeviceTest, FileOutputRecordsTheNotesInRealTime) {
    // The file starts while the device opens: between these two moments.
    const auto opening = Clock::now();
    ASSERT_EQ(open(), MMSYSERR_NOERROR);
    const auto opened = Clock::now();
    EXPECT_EQ(midiOutGetOpenFailure(0), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(midiOutShortMsg(handle, 0x643C90), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(midiOutShortMsg(handle, 0x403C80), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    const auto closed = Clock::now();
    handle = nullptr;
    virtual_midi::waitIdle();
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MOM_OPEN, MOM_CLOSE}));

    const varnel_test::WavFile wav = varnel_test::readWav(wavPath);
    ASSERT_EQ(wav.sampleRate, 48000u);
    ASSERT_EQ(wav.channels, 2u);
    // Never ahead of the clock; behind it only by what a starved writer had
    // not caught up with when the device closed.
    const size_t frames = wav.samples.size() / 2;
    const auto seconds = [](auto from, auto to) {
        return std::chrono::duration<double>(to - from).count();
    };
    EXPECT_LE(double(frames) / wav.sampleRate, seconds(opening, closed) + 0.01);
    EXPECT_GE(double(frames) / wav.sampleRate, seconds(opened, closed) - 0.25);
    // Silent until the note, which came 100 ms in, and sounding after it.
    const size_t onset = varnel_test::firstSoundingFrame(wav);
    EXPECT_GE(onset, 128u);
    EXPECT_LT(onset, frames);
}

// The disk fills while the song plays: the output is lost, and says why.
TEST_F(SynthDeviceTest, AnAudioFileThatCannotBeWrittenLosesTheOutputAndSaysWhy) {
    varnel_test::FileSizeLimit limit;
    limit.Set(64 * 1024);
    ASSERT_EQ(open(), MMSYSERR_NOERROR);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!midiOutIsLost(handle) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(midiOutIsLost(handle));
    EXPECT_EQ(midiOutGetLossReason(handle),
              "The audio file " + wavPath.string() + " could not be written: File too large");
    // What was written whole before still plays.
    limit.Lift();
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    handle = nullptr;
    virtual_midi::waitIdle();
    const varnel_test::WavFile wav = varnel_test::readWav(wavPath);
    EXPECT_GT(wav.samples.size(), 0u);
    EXPECT_LE(wav.samples.size() * 2 + 44, 64u * 1024);
}

// A render every 8/3 ms: the 100 millionth ends after 74 hours, which the
// nanoseconds of periods times frames times 10^9 could not count.
TEST(FileOutputClock, PeriodsEndOnTimeAfterDaysOfPlaying) {
    using synth_backend::FileOutput;
    EXPECT_EQ(FileOutput::periodEnd(3).count(), 8'000'000);
    EXPECT_EQ(FileOutput::periodEnd(100'000'000).count(), 266'666'666'666'666);
    EXPECT_EQ(FileOutput::periodEnd(1'000'000'000'000).count(), 2'666'666'666'666'666'666);
}

// Ending shared by the messages for audio drivers that could not be opened.
const std::string kWhatToDo =
    ": start the desktop's sound server, or set VARNEL_AUDIO_DRIVER=file to play into a WAV file";

TEST_F(SynthDeviceTest, FailedOpenSaysWhatIsMissing) {
    struct Case {
        const char* variable;
        std::string value;
        std::string failure;
    };
    const Case cases[] = {
        {"VARNEL_SOUNDFONT", "/nonexistent/piano.sf2",
         "The SoundFont in VARNEL_SOUNDFONT (/nonexistent/piano.sf2) is missing or is not a "
         "SoundFont"},
        {"VARNEL_AUDIO_DRIVER", "sdl2",
         "No audio output could be opened (tried: SDL2)" + kWhatToDo},
        {"VARNEL_AUDIO_FILE", "/nonexistent/take.wav",
         "The audio file /nonexistent/take.wav could not be written"},
    };
    // Each case spoils one variable of a working setup and then restores it, so the reported
    // failure can come from that variable alone.
    for (const Case& c : cases) {
        setenv(c.variable, c.value.c_str(), 1);
        EXPECT_EQ(failure(), c.failure) << c.variable;
        useFileOutput();
    }
    // The comma operator sets the variable before failure() tries to open. The list of drivers at
    // the end of the message is not compared whole; only its beginning and the presence of "file"
    // are.
    const std::string unknown = (setenv("VARNEL_AUDIO_DRIVER", "gramophone", 1), failure());
    EXPECT_EQ(
        unknown.rfind("VARNEL_AUDIO_DRIVER=gramophone is no audio driver here: choose one of ", 0),
        0u)
        << unknown;
    EXPECT_NE(unknown.find("file"), std::string::npos) << unknown;

    // After all these failures a good open must still work, and it must clear the failure text
    // kept for the device.
    useFileOutput();
    ASSERT_EQ(open(), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutGetOpenFailure(0), "");
    EXPECT_EQ(midiOutGetOpenFailure(MIDI_MAPPER), "");
}

TEST_F(SynthDeviceTest, ASecondOpenIsRefusedUntilTheFirstCloses) {
    ASSERT_EQ(open(), MMSYSERR_NOERROR);
    HMIDIOUT second = nullptr;
    // The refusal must leave the first device usable: its handle is closed normally below, and
    // only then does the same open succeed.
    EXPECT_NE(midiOutOpen(&second, 0, nullptr, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutGetOpenFailure(0), "The built-in synthesizer is already playing");
    ASSERT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    handle = nullptr;
    ASSERT_EQ(midiOutOpen(&second, 0, nullptr, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(second), MMSYSERR_NOERROR);
}

// With a JACK server (scripts/with-jack.sh) the synthesizer plays through it;
// without one it must not start one.
TEST_F(SynthDeviceTest, JackOnlyWhenAServerRuns) {
    // Replaces the file driver that SetUp chose.
    setenv("VARNEL_AUDIO_DRIVER", "jack", 1);
    if (std::getenv("VARNEL_JACK_SERVER_RUNNING") != nullptr) {
        ASSERT_EQ(open(), MMSYSERR_NOERROR) << midiOutGetOpenFailure(0);
        EXPECT_EQ(midiOutShortMsg(handle, 0x643C90), MMSYSERR_NOERROR);
    } else {
        EXPECT_EQ(failure(),
                  "No audio output could be opened (tried: JACK (no server running))" + kWhatToDo);
    }
}

} // namespace
