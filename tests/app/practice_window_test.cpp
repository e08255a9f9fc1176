// Practising in the window: the hands' channels, the practice tempo, the
// playing song's place in the status line, and saving the performance.

#include "app/hand_settings.h"
#include "app/resources.h"
#include "app/solo_channels_dlg.h"
#include "app_fixture.h"
#include "midi/file/song_loader.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/framework/status_bar.h"
#include "platform/timer/manual_timer.h"
#include "platform/window/window.h"
#include "song_fixtures.h"
#include "tests/platform/file/file_size_limit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <functional>

using namespace framework;
using namespace platform;

namespace {

constexpr uint16_t kDivision = 96;
constexpr uint8_t kFlute = 73;

// The melody on channel 4, a flute: notes 60, 62, 64 a quarter note apart;
// drums on channel 10 under it; a quarter note of rest at the end.
Bytes MelodyOnChannelFour() {
    Bytes melody{0x00, 0xC3, kFlute};
    for (uint8_t note : {60, 62, 64}) {
        AppendDelta(melody, note == 60 ? 0 : 48);
        melody.insert(melody.end(), {0x93, note, 0x50});
        AppendDelta(melody, 48);
        melody.insert(melody.end(), {0x83, note, 0x00});
    }
    melody.insert(melody.end(), {0x60, 0xFF, 0x2F, 0x00});
    Bytes drums;
    for (int beat = 0; beat < 4; ++beat) {
        AppendDelta(drums, beat == 0 ? 0 : 90);
        drums.insert(drums.end(), {0x99, 36, 0x64});
        AppendDelta(drums, 6);
        drums.insert(drums.end(), {0x89, 36, 0x00});
    }
    drums.insert(drums.end(), {0x00, 0xFF, 0x2F, 0x00});
    return Smf({melody, drums}, 1, kDivision);
}

QString LabelText(CTavloView* view, int id) {
    return view->GetDlgItemAs<QLabel>(id)->text();
}

QStringList ChoiceTexts(const QComboBox* choice) {
    QStringList texts;
    for (int i = 0; i < choice->count(); ++i) texts << choice->itemText(i);
    return texts;
}

// Note-ons of a file our reader loads, as channel (1..16), note and velocity.
std::vector<std::array<int, 3>> NoteOnsInFile(const QString& path) {
    CSongFile file;
    SongTracks tracks;
    std::vector<std::array<int, 3>> notes;
    if (LoadSong(file, QFile::encodeName(path).constData(), tracks) != SongLoadResult::loaded) {
        return notes;
    }
    for (const auto& track : tracks) {
        for (uint32_t i = 0; i < track->GetCount(); ++i) {
            const MidiEvent& event = track->GetEvents()[i];
            if ((event.status & 0xF0) == 0x90 && event.data2 != 0) {
                notes.push_back({(event.status & 0x0F) + 1, event.data1, event.data2});
            }
        }
    }
    ReleaseTracks(tracks);
    return notes;
}

} // namespace

class PracticeTest : public AppTest {
protected:
    // Opens Play > Solo Channels..., lets `choose` work the dialog, then
    // presses OK (or Cancel).
    void InSoloChannels(const std::function<void(CSoloChannelsDlg&)>& choose, bool ok = true) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CSoloChannelsDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            seen = true;
            choose(*dialog);
            static_cast<QPushButton*>(dialog->GetDlgItem(ok ? IDOK : IDCANCEL))->click();
        });
        Command(ID_PLAY_SOLO_CHANNELS);
        EXPECT_TRUE(seen) << "no Solo Channels dialog came up";
    }

    QString PlayingLines() const {
        return Frame()->GetMessageBar()->GetPaneText(CMainFrame::kPlayingPane);
    }

    void PressKey(uint8_t note, uint8_t velocity) {
        (void)virtual_midi::deliverShort(inputs_[0], 0x90u | note << 8 | uint32_t(velocity) << 16,
                                         0);
    }
};

TEST_F(PracticeTest, TheDialogListsTheSongsChannelsAndItsChoiceIsSavedShownAndPlayed) {
    AddDevices({"Out A"}, {"In A"});
    const TempFile song(MelodyOnChannelFour());
    ASSERT_TRUE(Launch(PathOf(song)));
    EXPECT_EQ(LabelText(View(), IDC_RIGHT_HAND_TEXT),
              QStringLiteral("Right Hand (right of note C3) - MIDI Channel 1"));
    EXPECT_EQ(LabelText(View(), IDC_LEFT_HAND_TEXT),
              QStringLiteral("Left Hand (left of note C3) - MIDI Channel 2"));
    // The hands' channels are empty: the status line says where the notes are.
    EXPECT_EQ(Frame()->GetMessageText(),
              QFileInfo(PathOf(song)).fileName() +
                  ": no notes on channels 1 and 2 (the hands); the most are on channels 10 and "
                  "4: choose channel 4 in Play > Solo Channels");

    InSoloChannels([](CSoloChannelsDlg& dialog) {
        const QStringList texts = ChoiceTexts(dialog.RightChoice());
        ASSERT_EQ(texts.size(), 17);
        EXPECT_EQ(texts[0], QStringLiteral("None"));
        EXPECT_EQ(texts[1], QStringLiteral("1 \u00B7 no notes"));
        EXPECT_EQ(texts[4], QStringLiteral("4 \u00B7 3 notes \u00B7 Flute"));
        EXPECT_EQ(texts[10], QStringLiteral("10 \u00B7 4 notes \u00B7 Percussion"));
        EXPECT_EQ(ChoiceTexts(dialog.LeftChoice()), texts);
        EXPECT_EQ(dialog.RightChoice()->currentIndex(), 1);
        EXPECT_EQ(dialog.LeftChoice()->currentIndex(), 2);
        dialog.RightChoice()->setCurrentIndex(4);
        dialog.LeftChoice()->setCurrentIndex(0);
    });
    EXPECT_EQ(Player().RightChannel(), 4);
    EXPECT_EQ(Player().LeftChannel(), kSoloNoChannel);
    EXPECT_EQ(SavedHandChannels(), (HandChannels{4, kSoloNoChannel}));
    EXPECT_EQ(LabelText(View(), IDC_RIGHT_HAND_TEXT),
              QStringLiteral("Right Hand (every key) - MIDI Channel 4"));
    EXPECT_EQ(LabelText(View(), IDC_LEFT_HAND_TEXT), QStringLiteral("Left Hand - None"));
    EXPECT_EQ(Frame()->GetMessageText(),
              QFileInfo(PathOf(song)).fileName() + ": 2 tracks, 15 events");

    // Channel 4 waits for a key; a key below C3 plays it, the hand being alone.
    Command(ID_PLAY_START);
    Step(2);
    EXPECT_TRUE(HandNoteOns(virtual_midi::takeReceived(outputs_[0])).empty());
    std::vector<NoteOn> played;
    PressKey(40, 0x2A);
    Step();
    for (const NoteOn& note : NoteOns(virtual_midi::takeReceived(outputs_[0]))) {
        if (note.status == 0x93) played.push_back(note);
    }
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].note, 60);
    EXPECT_EQ(played[0].velocity, 0x2A);

    // Not while playing: the solo engine took its channels at Start.
    EXPECT_FALSE(IsEnabled(ID_PLAY_SOLO_CHANNELS));
    Command(ID_PLAY_STOP);
    EXPECT_TRUE(IsEnabled(ID_PLAY_SOLO_CHANNELS));

    // Cancel changes nothing; the next start keeps the saved choice.
    InSoloChannels([](CSoloChannelsDlg& dialog) { dialog.RightChoice()->setCurrentIndex(9); },
                   false);
    EXPECT_EQ(Player().RightChannel(), 4);
    Quit();
    ASSERT_TRUE(Launch());
    EXPECT_EQ(Player().RightChannel(), 4);
    EXPECT_EQ(Player().LeftChannel(), kSoloNoChannel);
    EXPECT_EQ(LabelText(View(), IDC_LEFT_HAND_TEXT), QStringLiteral("Left Hand - None"));
    // Without a song the channels have nothing to tell.
    InSoloChannels([](CSoloChannelsDlg& dialog) {
        EXPECT_EQ(dialog.RightChoice()->itemText(4), QStringLiteral("4"));
        EXPECT_EQ(dialog.RightChoice()->currentIndex(), 4);
    });
}

TEST_F(PracticeTest, TheCommandLinesHandsAndTempoHoldForTheRunAndAreNotSaved) {
    AddDevices({"Out A"}, {"In A"});
    SaveHandChannels({5, 6});
    StartSettings settings;
    settings.rightChannel = 3;
    settings.tempoPercent = 75;
    ASSERT_TRUE(Launch({}, settings));
    EXPECT_EQ(Player().RightChannel(), 3);
    EXPECT_EQ(Player().LeftChannel(), 6); // the saved one: not on the command line
    EXPECT_EQ(Player().TempoPercent(), 75);
    EXPECT_EQ(Frame()->GetClock().GetTempoPercent(), 75);
    EXPECT_EQ(LabelText(View(), IDC_RIGHT_HAND_TEXT),
              QStringLiteral("Right Hand (right of note C3) - MIDI Channel 3"));
    EXPECT_EQ(SavedHandChannels(), (HandChannels{5, 6}));
}

TEST_F(PracticeTest, SavedHandsThatAreNoChannelFallBackToTheDefaults) {
    for (const QVariant& stored : {QVariant(17), QVariant(-1), QVariant(QStringLiteral("four"))}) {
        QSettings settings;
        settings.setValue(QStringLiteral("Solo Channels/Right Hand"), stored);
        settings.setValue(QStringLiteral("Solo Channels/Left Hand"), 0);
        settings.sync();
        EXPECT_EQ(SavedHandChannels(), (HandChannels{1, kSoloNoChannel}))
            << qPrintable(stored.toString());
    }
}

TEST_F(PracticeTest, TempoItemsMoveTheClockInStepsOfFiveAndStopAtTheLimits) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    const auto clockPercent = [&] { return Frame()->GetClock().GetTempoPercent(); };
    EXPECT_FALSE(IsEnabled(ID_PLAY_NORMAL_TEMPO));
    Command(ID_PLAY_START);
    // While playing, on the clock at once.
    Command(ID_PLAY_SLOWER);
    EXPECT_EQ(clockPercent(), 95);
    EXPECT_TRUE(IsEnabled(ID_PLAY_NORMAL_TEMPO));
    for (int i = 0; i < 30; ++i) Command(ID_PLAY_SLOWER);
    EXPECT_EQ(clockPercent(), 25);
    EXPECT_FALSE(IsEnabled(ID_PLAY_SLOWER));
    EXPECT_TRUE(IsEnabled(ID_PLAY_FASTER));
    Command(ID_PLAY_NORMAL_TEMPO);
    EXPECT_EQ(clockPercent(), 100);
    EXPECT_FALSE(IsEnabled(ID_PLAY_NORMAL_TEMPO));
    for (int i = 0; i < 30; ++i) Command(ID_PLAY_FASTER);
    EXPECT_EQ(clockPercent(), 200);
    EXPECT_FALSE(IsEnabled(ID_PLAY_FASTER));
    EXPECT_TRUE(IsEnabled(ID_PLAY_SLOWER));
    // The menu items show it.
    EXPECT_TRUE(Popup("&Play").GetMenuState(ID_PLAY_FASTER) & MF_GRAYED);
    // Stopped, the tempo holds for the next Start and the status line says it.
    Command(ID_PLAY_STOP);
    Command(ID_PLAY_SLOWER);
    EXPECT_EQ(Frame()->GetMessageText(),
              QStringLiteral("demo.mid: 5 tracks, 843 events, at 195 % tempo"));
    Command(ID_PLAY_START);
    EXPECT_EQ(clockPercent(), 195);
}

TEST_F(PracticeTest, WhilePlayingTheStatusLineShowsWhereTheSongIsAndWhatEachHandWaitsFor) {
    AddDevices({"Out A"}, {"In A"});
    const TempFile song(MelodyOnChannelFour());
    SaveHandChannels({4, 2});
    ASSERT_TRUE(Launch(PathOf(song)));
    EXPECT_TRUE(PlayingLines().isEmpty());
    Command(ID_PLAY_START);
    // 120 quarter notes a minute, 10 ms a step: a quarter note is 50 steps.
    Step(75);
    View()->OnPlayingTimer();
    // At 144 ticks the note at 96 is half a beat late, the one at 192 in the
    // ring with it; the last event comes at 336, after 1.75 seconds.
    EXPECT_EQ(PlayingLines(), QStringLiteral("0:00 / 0:01 \u00B7 beat 2 \u00B7 120 BPM (100 %)\n"
                                             "Right: 2 waiting \u00B7 next 0.5 beats late\n"
                                             "Left: nothing waiting"));
    Command(ID_PLAY_SLOWER);
    Step();
    View()->OnPlayingTimer();
    EXPECT_TRUE(PlayingLines().startsWith(
        QStringLiteral("0:00 / 0:01 \u00B7 beat 2 \u00B7 114 BPM (95 %)")));
    Command(ID_PLAY_STOP);
    EXPECT_TRUE(PlayingLines().isEmpty());
}

TEST_F(PracticeTest, APerformanceCanBeSavedOnceItEndedAndReadsBackWithThePlayedNotes) {
    AddDevices({"Out A"}, {"In A"});
    const TempFile song(MelodyOnChannelFour());
    SaveHandChannels({4, 2});
    ASSERT_TRUE(Launch(PathOf(song)));
    EXPECT_FALSE(IsEnabled(ID_FILE_SAVE_PERFORMANCE));
    Command(ID_PLAY_START);
    for (int step = 0; step < 200 && Player().IsStarted(); ++step) {
        // A key a quarter note, from the first step on.
        if (step % 50 == 0) PressKey(72, uint8_t(0x30 + step / 50));
        Step();
        if (step % 10 == 0) View()->OnPlayingTimer();
        if (step == 100) {
            EXPECT_FALSE(IsEnabled(ID_FILE_SAVE_PERFORMANCE)) << "still recording";
        }
    }
    ASSERT_FALSE(Player().IsStarted()) << "the song did not end";
    ASSERT_TRUE(IsEnabled(ID_FILE_SAVE_PERFORMANCE));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    App().savePathToChoose = folder.filePath(QStringLiteral("take.mid"));
    Command(ID_FILE_SAVE_PERFORMANCE);
    EXPECT_EQ(App().suggestedSavePath,
              QFileInfo(PathOf(song))
                  .dir()
                  .filePath(QFileInfo(PathOf(song)).completeBaseName() + " performance.mid"));
    EXPECT_TRUE(App().messages.empty());
    EXPECT_EQ(Frame()->GetMessageText(), QStringLiteral("Performance saved as take.mid"));
    std::vector<std::array<int, 3>> melody;
    int drums = 0;
    for (const auto& note : NoteOnsInFile(App().savePathToChoose)) {
        if (note[0] == 4) melody.push_back(note);
        if (note[0] == 10) ++drums;
    }
    EXPECT_EQ(melody,
              (std::vector<std::array<int, 3>>{{4, 60, 0x30}, {4, 62, 0x31}, {4, 64, 0x32}}));
    EXPECT_EQ(drums, 4);

    // A file that cannot be made: the user is told why, nothing else changes.
    App().savePathToChoose = folder.filePath(QStringLiteral("no folder/take.mid"));
    Command(ID_FILE_SAVE_PERFORMANCE);
    ASSERT_EQ(App().messages.size(), 1u);
    EXPECT_TRUE(App().messages[0].startsWith(
        QStringLiteral("The performance could not be saved: cannot create")))
        << qPrintable(App().messages[0]);
    EXPECT_TRUE(IsEnabled(ID_FILE_SAVE_PERFORMANCE));

    // A disk that fills up while the take is written over the one saved
    // before: that one stays as it was, and nothing else is left beside it.
    App().savePathToChoose = folder.filePath(QStringLiteral("take.mid"));
    QFile saved(App().savePathToChoose);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    {
        const FileSizeLimit fullDisk(64);
        ASSERT_TRUE(fullDisk.Set());
        Command(ID_FILE_SAVE_PERFORMANCE);
    }
    ASSERT_EQ(App().messages.size(), 2u);
    EXPECT_TRUE(App().messages[1].startsWith(
        QStringLiteral("The performance could not be saved: cannot write all of")))
        << qPrintable(App().messages[1]);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("take.mid")});
}

// Collected too seldom, the recording's ring fills: what it lost is said, and
// what it kept can still be saved.
TEST_F(PracticeTest, EventsTheRecordingLostAreSaidInTheStatusLine) {
    AddDevices({"Out A"}, {"In A"});
    // Four events a step, far more than the ring holds.
    const TempFile song(Smf({AccompanimentTrack(12000, 40, 1, 0)}, 1, 96));
    ASSERT_TRUE(Launch(PathOf(song)));
    const QString name = QFileInfo(PathOf(song)).fileName();
    Command(ID_PLAY_START);
    // The steps only: no idle turn of the window polls the player.
    for (int step = 0; step < 6000 && Player().PerformanceDropped() == 0; ++step) {
        (void)manual_timer::fireAll();
        virtual_midi::waitIdle();
        while (PumpMessages() != 0) virtual_midi::waitIdle();
    }
    View()->OnPlayingTimer();
    const uint32_t lost = Player().PerformanceDropped();
    ASSERT_GT(lost, 0u);
    EXPECT_EQ(Frame()->GetMessageText(),
              QStringLiteral("Playing %1; the recording lost %2 events").arg(name).arg(lost));
    Command(ID_PLAY_STOP);
    EXPECT_TRUE(Frame()->GetMessageText().endsWith(
        QStringLiteral("; the recording lost %1 events").arg(Player().PerformanceDropped())));
    EXPECT_TRUE(IsEnabled(ID_FILE_SAVE_PERFORMANCE));
}

// The view hands every command to the device menus first.
TEST_F(PracticeTest, PracticeCommandsSelectNoDevice) {
    AddDevices({"Out A", "Out B"}, {"In A", "In B"});
    ASSERT_TRUE(Launch(DemoSong()));
    (void)virtual_midi::takeReceived(outputs_[0]);
    for (const UINT id :
         {ID_PLAY_SLOWER, ID_PLAY_FASTER, ID_PLAY_NORMAL_TEMPO, ID_FILE_SAVE_PERFORMANCE}) {
        (void)View()->OnCmdMsg(id, CN_COMMAND, nullptr);
        Settle();
    }
    EXPECT_EQ(Player().Input().GetDeviceNumber(), inputs_[0]);
    EXPECT_TRUE(Popup("&Output Device").GetMenuState(ID_FIRST_OUTPUT_DEVICE) & MF_CHECKED);
    // No output was reset and reopened.
    EXPECT_FALSE(Contains(virtual_midi::takeReceived(outputs_[0]), 0x7BB0));
}

// A take the hands played in is never dropped unasked: a new Start and Exit
// ask Save, Discard or Cancel, unless it was saved, the hands played nothing,
// or the setting is off.
class TakeQuestionTest : public PracticeTest {
protected:
    void SetUp() override {
        PracticeTest::SetUp();
        AddDevices({"Out A"}, {"In A"});
        SaveHandChannels({4, 2});
        ASSERT_TRUE(Launch(PathOf(song_)));
        ASSERT_TRUE(folder_.isValid());
    }

    // The song to its end, a key pressed at its start (or not).
    void PlayTake(bool withKeys) {
        Command(ID_PLAY_START);
        ASSERT_TRUE(Player().IsStarted());
        if (withKeys) PressKey(72, 0x40);
        ASSERT_TRUE(PlayToEnd(1000));
    }

    QString TakePath(const char* name) const { return folder_.filePath(QString::fromUtf8(name)); }

    const TempFile song_{MelodyOnChannelFour()};
    QTemporaryDir folder_;
};

TEST_F(TakeQuestionTest, ANewStartAsksAndCancelKeepsTheTake) {
    PlayTake(true);
    ASSERT_TRUE(Player().TakeHasHandNotes()) << "the hands played nothing";
    App().saveAnswer = SaveAnswer::Cancel;
    Command(ID_PLAY_START);
    ASSERT_EQ(App().questions.size(), 1u);
    EXPECT_TRUE(App().questions[0].contains(QFileInfo(PathOf(song_)).fileName()))
        << qPrintable(App().questions[0]);
    EXPECT_FALSE(Player().IsStarted());
    EXPECT_TRUE(Player().TakeHasHandNotes());

    // Save: the take is written, then the song starts.
    App().saveAnswer = SaveAnswer::Save;
    App().savePathToChoose = TakePath("kept.mid");
    Command(ID_PLAY_START);
    EXPECT_EQ(App().questions.size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(App().savePathToChoose));
    EXPECT_TRUE(Player().IsStarted());
    ASSERT_TRUE(PlayToEnd(1000));
    // This take the hands did not play in: nothing to ask.
    Command(ID_PLAY_START);
    EXPECT_EQ(App().questions.size(), 2u);
    EXPECT_TRUE(Player().IsStarted());
    Command(ID_PLAY_STOP);
}

TEST_F(TakeQuestionTest, ASavedTakeOrTheSettingOffAsksNothing) {
    PlayTake(true);
    App().savePathToChoose = TakePath("take.mid");
    Command(ID_FILE_SAVE_PERFORMANCE);
    Command(ID_PLAY_START);
    EXPECT_TRUE(App().questions.empty()) << "the take was saved";
    PressKey(72, 0x40);
    ASSERT_TRUE(PlayToEnd(1000));

    EXPECT_TRUE(Popup("&File").GetMenuState(ID_FILE_ASK_BEFORE_DISCARDING) & MF_CHECKED);
    Command(ID_FILE_ASK_BEFORE_DISCARDING);
    EXPECT_FALSE(Popup("&File").GetMenuState(ID_FILE_ASK_BEFORE_DISCARDING) & MF_CHECKED);
    EXPECT_FALSE(QSettings().value("Takes/Ask before discarding a take", true).toBool());
    Command(ID_PLAY_START);
    EXPECT_TRUE(App().questions.empty());
    EXPECT_TRUE(Player().IsStarted());
}

TEST_F(TakeQuestionTest, ExitWhilePlayingAsksAndSaveStopsAndWritesTheTake) {
    Command(ID_PLAY_START);
    PressKey(72, 0x40);
    Step(30);
    App().saveAnswer = SaveAnswer::Cancel;
    Command(ID_APP_EXIT);
    ASSERT_EQ(App().questions.size(), 1u);
    ASSERT_NE(Frame(), nullptr) << "Cancel closed the window";
    EXPECT_TRUE(Player().IsStarted()) << "Cancel stopped the song";

    App().saveAnswer = SaveAnswer::Save;
    App().savePathToChoose = TakePath("exit.mid");
    Command(ID_APP_EXIT);
    Settle();
    EXPECT_EQ(App().questions.size(), 2u);
    EXPECT_EQ(Frame(), nullptr);
    std::vector<std::array<int, 3>> played;
    for (const auto& note : NoteOnsInFile(TakePath("exit.mid"))) {
        if (note[0] == 4) played.push_back(note);
    }
    EXPECT_EQ(played, (std::vector<std::array<int, 3>>{{4, 60, 0x40}}));
}

// Another song loaded after the take: the take is still its own song's.
TEST_F(TakeQuestionTest, ATakeKeepsItsOwnSongsNameAndASaveOverTheSongIsRefused) {
    PlayTake(true);
    const TempFile other(Smf({AccompanimentTrack(2)}, 1, 96));
    App().pathToChoose = PathOf(other);
    Command(ID_FILE_OPEN);
    ASSERT_EQ(Doc()->GetPathName(), QFileInfo(PathOf(other)).absoluteFilePath());
    EXPECT_TRUE(IsEnabled(ID_FILE_SAVE_PERFORMANCE));
    App().savePathToChoose = PathOf(other);
    Command(ID_FILE_SAVE_PERFORMANCE);
    const QFileInfo own(PathOf(song_));
    EXPECT_EQ(App().suggestedSavePath,
              own.dir().filePath(own.completeBaseName() + " performance.mid"));
    // The loaded song is not written over.
    ASSERT_EQ(App().messages.size(), 1u);
    EXPECT_TRUE(App().messages[0].contains(QFileInfo(PathOf(other)).fileName() +
                                           " is the song that is loaded"))
        << qPrintable(App().messages[0]);
    EXPECT_EQ(NoteOnsInFile(PathOf(other)).size(), 2u);
}
