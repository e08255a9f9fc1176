// The window with the devices a fresh machine has: the built-in synthesizer
// and the computer keyboard. The sound is judged from rendered samples.

#include "app/resources.h"
#include "app_fixture.h"
#include "platform/midi/computer_keyboard.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/synth/synth_engine.h"
#include "platform/timer/manual_timer.h"
#include "wav_file.h"

#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace framework;
using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

// What the set-up script installs.
constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The demo song: 120 quarter notes a minute, a quarter every 50 steps of 10 ms.
constexpr unsigned kStepsPerQuarter = 50;
constexpr unsigned kFramesPerStep =
    unsigned(synth_backend::SynthEngine::kSampleRate) * CMainFrame::kClockPeriodMs / 1000;
// Its first twelve quarters: the melody, and the bass under it.
constexpr uint8_t kMelody[] = {64, 64, 65, 67, 67, 65, 64, 62, 60, 60, 62, 64};
constexpr uint8_t kBass[] = {48, 55, 48, 55, 43, 50, 43, 50, 48, 55, 48, 55};
constexpr int kRightHandKeys[] = {Qt::Key_H, Qt::Key_J, Qt::Key_K, Qt::Key_L};
constexpr int kLeftHandKeys[] = {Qt::Key_A, Qt::Key_S};

// Every third melody note an accent.
bool Accented(size_t note) {
    return note % 3 == 2;
}

class BuiltInSynthTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_TRUE(folder_.isValid());
        wavPath_ = folder_.filePath(QStringLiteral("take.wav")).toStdString();
        setenv("VARNEL_AUDIO_DRIVER", "file", 1);
        setenv("VARNEL_AUDIO_FILE", wavPath_.c_str(), 1);
        setenv("VARNEL_SOUNDFONT", kSoundFont, 1);
    }

    void TearDown() override {
        AppTest::TearDown();
        unsetenv("VARNEL_AUDIO_DRIVER");
        unsetenv("VARNEL_AUDIO_FILE");
        unsetenv("VARNEL_SOUNDFONT");
        virtual_midi::useOnlyVirtualDevices();
    }

    // The devices of a machine with no MIDI hardware.
    static void UseBuiltInDevices() { midi_registry::enableOnly({"synth", "keyboard"}); }

    QTemporaryDir folder_;
    std::string wavPath_;
};

bool Checked(const CMenu& popup, UINT id) {
    return popup.GetMenuState(id) & MF_CHECKED;
}

TEST_F(BuiltInSynthTest, ASynthesizerThatCannotOpenSaysWhyAndTheKeysStillShow) {
    struct Case {
        const char* variable;
        const char* value;
        QString message;
    };
    const Case cases[] = {
        {"VARNEL_SOUNDFONT", "/nonexistent/piano.sf2",
         QStringLiteral("The SoundFont in VARNEL_SOUNDFONT (/nonexistent/piano.sf2) is missing or "
                        "is not a SoundFont")},
        {"VARNEL_AUDIO_FILE", "/nonexistent/take.wav",
         QStringLiteral("The audio file /nonexistent/take.wav could not be written")},
    };
    // The message as read, and whether the line may break inside the path.
    const auto shown = [this] {
        return Frame()->GetMessageText().remove(QChar(0x2060));
    };
    const auto breaksInPath = [](const QString& text, const QString& path) {
        // Where the path's characters lie, whatever stands between them.
        const qsizetype start = text.indexOf(path.front());
        qsizetype end = start;
        for (const QChar c : path) end = text.indexOf(c, end) + 1;
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
        for (qsizetype at = lines.toNextBoundary(); at > 0; at = lines.toNextBoundary()) {
            if (at > start && at < end) return true;
        }
        return false;
    };
    UseBuiltInDevices();
    for (const Case& c : cases) {
        const std::string kept = std::getenv(c.variable);
        setenv(c.variable, c.value, 1);
        ASSERT_TRUE(Launch(DemoSong())) << c.variable;
        // The device's line, and the song's beside it.
        EXPECT_EQ(shown(), c.message + QStringLiteral("\ndemo.mid: 5 tracks, 843 events"));
        EXPECT_FALSE(breaksInPath(Frame()->GetMessageText(), QString::fromUtf8(c.value)))
            << c.variable;
        EXPECT_FALSE(Checked(Popup("&Output Device"), ID_FIRST_OUTPUT_DEVICE));
        EXPECT_EQ(KeysLine(), QString::fromStdString(computer_keyboard::mappingText()));
        // Start keeps saying what to do.
        Command(ID_PLAY_START);
        EXPECT_FALSE(Player().IsStarted());
        EXPECT_EQ(shown(), c.message);
        Quit();
        setenv(c.variable, kept.c_str(), 1);
    }
}

// The window plays into a virtual output that hands what it receives to the
// built-in synthesizer's engine, one step of samples after another, so the
// test sees both the messages and the sound.
TEST_F(BuiltInSynthTest, EndToEndTheMelodyPlayedOnTheLetterKeysSoundsOnTheSynthesizer) {
    midi_registry::enableOnly({"keyboard", "virtual"});
    AddDevices({"To the synthesizer"}, {});
    ASSERT_TRUE(Launch(DemoSong()));
    ASSERT_TRUE(Activate(Frame()));
    ASSERT_EQ(ItemTexts("&Input Device").value(0), computer_keyboard::kDeviceName);
    synth_backend::SynthEngine synthesizer(kSoundFont);

    Command(ID_PLAY_START);
    ASSERT_TRUE(Player().IsStarted());
    constexpr unsigned kFirstKey = 20;
    constexpr size_t kNotes = std::size(kMelody);
    std::vector<virtual_midi::ReceivedMessage> received;
    std::vector<float> loudest; // per step
    std::vector<float> left(kFramesPerStep);
    std::vector<float> right(kFramesPerStep);
    for (unsigned step = 0; step < kFirstKey + kNotes * kStepsPerQuarter; ++step) {
        const unsigned sinceFirst = step - kFirstKey;
        const size_t note = sinceFirst / kStepsPerQuarter;
        if (step >= kFirstKey && note < kNotes) {
            const int rightKey = kRightHandKeys[note % std::size(kRightHandKeys)];
            const int leftKey = kLeftHandKeys[note % std::size(kLeftHandKeys)];
            if (sinceFirst % kStepsPerQuarter == 0) {
                Press(rightKey, Accented(note) ? Qt::ShiftModifier : Qt::NoModifier);
                Press(leftKey);
            } else if (sinceFirst % kStepsPerQuarter == kStepsPerQuarter / 2) {
                Release(rightKey);
                Release(leftKey);
            }
        }
        Step();
        // The hands alone, so that the sound after the first key is the keys'.
        for (auto& message : virtual_midi::takeReceived(outputs_[0])) {
            const uint8_t channel = message.shortMessage & 0x0F;
            if (!message.isLong && channel <= 1) {
                ASSERT_TRUE(synthesizer.queueShort(message.shortMessage));
            }
            received.push_back(std::move(message));
        }
        synthesizer.render(int(kFramesPerStep), left.data(), right.data());
        float peak = 0;
        for (size_t n = 0; n < kFramesPerStep; ++n) {
            peak = std::max({peak, std::fabs(left[n]), std::fabs(right[n])});
        }
        loudest.push_back(peak);
    }
    Command(ID_PLAY_STOP);

    // The song's notes in their order, at the keys' velocities.
    std::vector<uint8_t> melody, bass;
    for (const NoteOn& note : HandNoteOns(received)) {
        if (note.status == kRightHand) {
            EXPECT_EQ(note.velocity, Accented(melody.size()) ? 120 : 90) << melody.size();
            melody.push_back(note.note);
        } else {
            EXPECT_EQ(note.velocity, 90) << bass.size();
            bass.push_back(note.note);
        }
    }
    EXPECT_EQ(melody, std::vector<uint8_t>(std::begin(kMelody), std::end(kMelody)));
    EXPECT_EQ(bass, std::vector<uint8_t>(std::begin(kBass), std::end(kBass)));
    // Silent until the first key, sounding as it goes down.
    EXPECT_LT(*std::max_element(loudest.begin(), loudest.begin() + kFirstKey), 1e-6f)
        << "sound before the first key";
    EXPECT_GT(*std::max_element(loudest.begin() + kFirstKey, loudest.begin() + kFirstKey + 3),
              1e-2f)
        << "no sound right after the first key";
}

// The default run on a machine with no MIDI hardware: the window opens the
// built-in synthesizer (writing a WAV file in real time) and the computer
// keyboard, and the performer plays the demo song on the letter keys.
TEST_F(BuiltInSynthTest, EndToEndTheDefaultDevicesPlayTheDemoSongIntoTheAudioFile) {
    UseBuiltInDevices();
    ASSERT_TRUE(Launch(DemoSong()));
    const Clock::time_point opened = Clock::now(); // the file starts as the device opens
    EXPECT_EQ(ItemTexts("&Output Device"),
              (QStringList{"Built-in Synthesizer", "Default Output"})); // and the mapper
    EXPECT_EQ(ItemTexts("&Input Device"),
              (QStringList{"Computer Keyboard", "", "Keys From &Any Channel"}));
    EXPECT_TRUE(Checked(Popup("&Output Device"), ID_FIRST_OUTPUT_DEVICE));
    EXPECT_TRUE(Checked(Popup("&Input Device"), ID_FIRST_INPUT_DEVICE));
    EXPECT_EQ(Frame()->GetMessageText(), QStringLiteral("demo.mid: 5 tracks, 843 events"));
    EXPECT_EQ(KeysLine(), QString::fromStdString(computer_keyboard::mappingText()));
    ASSERT_TRUE(Activate(Frame()));

    Command(ID_PLAY_START);
    ASSERT_TRUE(Player().IsStarted());
    // At the timer's own pace, as the file is written at the clock's.
    constexpr unsigned kFirstKey = 20;
    constexpr unsigned kSteps = kFirstKey + 3 * kStepsPerQuarter;
    const Clock::time_point started = Clock::now();
    Clock::time_point firstKey;
    for (unsigned step = 0; step < kSteps; ++step) {
        std::this_thread::sleep_until(started + step * std::chrono::milliseconds(10));
        const unsigned sinceFirst = step - kFirstKey;
        if (step >= kFirstKey && sinceFirst % kStepsPerQuarter == 0) {
            if (step == kFirstKey) firstKey = Clock::now();
            Press(kRightHandKeys[0],
                  Accented(sinceFirst / kStepsPerQuarter) ? Qt::ShiftModifier : Qt::NoModifier);
        } else if (step >= kFirstKey && sinceFirst % kStepsPerQuarter == kStepsPerQuarter / 2) {
            Release(kRightHandKeys[0]);
        }
        (void)manual_timer::fireAll();
        Settle();
    }
    EXPECT_TRUE(Player().IsStarted());
    Quit(); // the file is complete once the device has closed

    const varnel_test::WavFile wav = varnel_test::readWav(wavPath_);
    ASSERT_EQ(wav.sampleRate, 48000u);
    ASSERT_EQ(wav.channels, 2u);
    const size_t frames = wav.samples.size() / wav.channels;
    const auto keyFrame =
        size_t(std::chrono::duration<double>(firstKey - opened).count() * wav.sampleRate);
    ASSERT_LT(keyFrame, frames);
    int16_t loudest = 0;
    for (size_t n = keyFrame * wav.channels; n < wav.samples.size(); ++n) {
        loudest = std::max<int16_t>(loudest, int16_t(std::abs(wav.samples[n])));
    }
    EXPECT_GT(loudest, 300) << "silent after the first key";
}

// Exit while a key sounds: the note-offs' release is rendered before the
// audio closes, as Stop lets it be, instead of a cut at full level.
TEST_F(BuiltInSynthTest, ExitWhilePlayingLetsTheLastNotesFadeOut) {
    UseBuiltInDevices();
    ASSERT_TRUE(Launch(DemoSong()));
    const Clock::time_point opened = Clock::now();
    ASSERT_TRUE(Activate(Frame()));
    Command(ID_PLAY_START);
    const Clock::time_point started = Clock::now();
    for (unsigned step = 0; step < 60; ++step) {
        std::this_thread::sleep_until(started + step * std::chrono::milliseconds(10));
        if (step == 20) Press(kRightHandKeys[0]);
        (void)manual_timer::fireAll();
        Settle();
    }
    ASSERT_TRUE(Player().IsStarted());
    const Clock::time_point exited = Clock::now();
    Command(ID_APP_EXIT);
    Quit();

    const varnel_test::WavFile wav = varnel_test::readWav(wavPath_);
    ASSERT_EQ(wav.channels, 2u);
    const size_t frames = wav.samples.size() / wav.channels;
    const auto exitFrame =
        size_t(std::chrono::duration<double>(exited - opened).count() * wav.sampleRate);
    const size_t tenMs = wav.sampleRate / 100;
    ASSERT_GT(exitFrame, 10 * tenMs);
    ASSERT_LE(exitFrame, frames);
    const auto peak = [&](size_t from, size_t to) {
        int peak = 0;
        for (size_t n = from * wav.channels; n < to * wav.channels; ++n) {
            peak = std::max(peak, std::abs(int(wav.samples[n])));
        }
        return peak;
    };
    const int playing = peak(exitFrame - 10 * tenMs, exitFrame);
    ASSERT_GT(playing, 300) << "the held note did not sound";
    EXPECT_GE(frames, exitFrame + 15 * tenMs) << "the audio closed as Exit came";
    EXPECT_LT(peak(frames - tenMs, frames), playing / 2) << "cut off at full level";
}

} // namespace
