#include "app/resources.h"
#include "app_fixture.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"
#include "platform/window/wnd.h"
#include "song_fixtures.h"
#include "tests/midi/file/smf_bytes.h"

#include <QFileInfo>
#include <unistd.h>

using namespace framework;
using namespace platform;

namespace {

// MIDI's start and stop are single status bytes without data, so a whole short message can be
// compared with them.
constexpr uint32_t kMidiStart = 0xFA;
constexpr uint32_t kMidiStop = 0xFC;

// Reads the position from the record behind the frame's clock handle, so a test can see whether
// the song moved on.
uint32_t SongPosition(CMainFrame* frame) {
    return MidiRecordOf<SyncClock>(frame->GetClock().GetClock())->songPosition;
}

// Keeps the order and the note numbers and drops the rest, so two stretches of playing can be
// compared directly.
std::vector<uint8_t> NotesOf(const std::vector<NoteOn>& notes) {
    std::vector<uint8_t> numbers;
    for (const NoteOn& note : notes) numbers.push_back(note.note);
    return numbers;
}

} // namespace

TEST_F(AppTest, StartIsAvailableWithASongWithEventsAndAStoppedClockStopOnlyWhilePlaying) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch());
    EXPECT_FALSE(IsEnabled(ID_PLAY_START)); // no song

    // The track's one entry is a delta of 0 and the end-of-track meta event FF 2F 00, which does
    // not count as an event to play.
    const TempFile empty(Smf({Bytes{0x00, 0xFF, 0x2F, 0x00}}));
    App().pathToChoose = PathOf(empty);
    Command(ID_FILE_OPEN);
    EXPECT_FALSE(IsEnabled(ID_PLAY_START)); // tracks without events
    EXPECT_EQ(Frame()->GetMessageText(),
              QFileInfo(PathOf(empty)).fileName() + " holds no events to play");

    App().pathToChoose = DemoSong();
    Command(ID_FILE_OPEN);
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
    EXPECT_FALSE(IsEnabled(ID_PLAY_STOP));
    Command(ID_PLAY_START);
    EXPECT_FALSE(IsEnabled(ID_PLAY_START));
    EXPECT_TRUE(IsEnabled(ID_PLAY_STOP));
    EXPECT_EQ(Frame()->GetMessageText(), QStringLiteral("Playing demo.mid"));
    // The menu items show it.
    EXPECT_TRUE(Popup("&Play").GetMenuState(ID_PLAY_START) & MF_GRAYED);
    EXPECT_FALSE(Popup("&Play").GetMenuState(ID_PLAY_STOP) & MF_GRAYED);
    // A refused command does nothing.
    const uint32_t position = SongPosition(Frame());
    Step(5);
    Command(ID_PLAY_START);
    EXPECT_GT(SongPosition(Frame()), position);

    Command(ID_PLAY_STOP);
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
    EXPECT_FALSE(IsEnabled(ID_PLAY_STOP));
    EXPECT_EQ(Frame()->GetMessageText(), QStringLiteral("demo.mid: 5 tracks, 843 events"));
}

TEST_F(AppTest, StartPrimesTheQueueBeforeTheFirstStep) {
    AddDevices({"Out A"}, {"In A"});
    const TempFile song(Smf({AccompanimentTrack(3)}, 1, 96));
    ASSERT_TRUE(Launch(PathOf(song)));
    Command(ID_PLAY_START);
    // Read before the first Step, so these messages come from Start itself and not from a timer
    // tick.
    const auto atStart = virtual_midi::takeReceived(outputs_[0]);
    ASSERT_FALSE(atStart.empty());
    EXPECT_EQ(atStart.front().shortMessage, kMidiStart);
    // The note at tick 0 goes out in the first step.
    Step();
    const auto first = NoteOns(virtual_midi::takeReceived(outputs_[0]));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].note, 40);
}

TEST_F(AppTest, StartStopStartPlaysFromTheBeginningEvenWithARefillPending) {
    AddDevices({"Out A"}, {"In A"});
    // Far more events than the queue holds, about four a step.
    const TempFile song(Smf({AccompanimentTrack(6000, 40, 1, 0)}, 1, 96));
    ASSERT_TRUE(Launch(PathOf(song)));
    Command(ID_PLAY_START);
    // The notes of the first three steps are the pattern that the second Start must repeat.
    const std::vector<uint8_t> opening = [&] {
        Step(3);
        return NotesOf(NoteOns(virtual_midi::takeReceived(outputs_[0])));
    }();
    // Play on, handling nothing, until the queue has drained below a quarter
    // (but not empty): its refill request waits when Stop comes.
    for (int i = 0; i < 900; ++i) {
        (void)manual_timer::fireAll();
        virtual_midi::waitIdle();
    }
    Frame()->SendCommand(ID_PLAY_STOP);
    Settle();
    // This read also clears away the notes of the 900 steps, so the comparison below sees only the
    // second run.
    EXPECT_TRUE(Contains(virtual_midi::takeReceived(outputs_[0]), kMidiStop));
    Command(ID_PLAY_START);
    Step(3);
    // A refill left over from the first run, or a reading place not set back, would make these
    // notes differ from the opening.
    EXPECT_EQ(NotesOf(NoteOns(virtual_midi::takeReceived(outputs_[0]))), opening);
}

// Posts that find the message queue full are refused; a refill request and a
// port's close notice must still reach their windows through Qt's event loop.
TEST_F(AppTest, ARefillAndACloseNoticeArriveThroughTheEventLoopWhileTheQueueIsFull) {
    AddDevices({"Out A", "Out B"}, {"In A"});
    const TempFile song(Smf({AccompanimentTrack(6000, 40, 1, 0)}, 1, 96));
    ASSERT_TRUE(Launch(PathOf(song)));
    Frame()->SendCommand(ID_PLAY_START);
    // The filler messages go to a window of the test's own, so they take up room in the queue
    // without asking the application for anything.
    CWnd filler;
    ASSERT_TRUE(filler.Create("Filler", WS_CHILD, nullptr));
    // Posts until a post is refused, which is the sign that the queue is full.
    const auto fillQueue = [&] {
        while (PostMessageA(filler.GetSafeHwnd(), WM_USER, 0, 0)) {
        }
    };
    const OutPort* port = MidiRecordOf<OutPort>(Player().Output().GetPort());
    const int quarter = port->queueSize / 4;

    fillQueue();
    // Handling nothing, until the drain has asked for a refill.
    for (int step = 0; step < 2000 && port->fillCount.load() >= quarter; ++step) {
        (void)manual_timer::fireAll();
    }
    // Unless the level has fallen below a quarter, no refill was asked for and the check after it
    // would prove nothing.
    ASSERT_LT(port->fillCount.load(), quarter);
    SettleThroughEventLoop();
    // Playing only drains the queue, so a level above three quarters means that the refill was
    // carried out.
    EXPECT_GT(port->fillCount.load(), 3 * quarter) << "the refill request was lost";

    // The handle is copied now because the port's record is freed with the port and must not be
    // read after the switch.
    const HWND closedPortWindow = port->hiddenWindow;
    // Settling has emptied the message queue, so it is filled again before the close notice is
    // posted.
    fillQueue();
    // The second entry of the output menu is Out B; choosing it closes the port on Out A.
    Frame()->SendCommand(ID_FIRST_OUTPUT_DEVICE + 1);
    SettleThroughEventLoop();
    EXPECT_FALSE(IsWindow(closedPortWindow)) << "the close notice was lost";
    EXPECT_TRUE(Player().Output().IsOpen());
}

TEST_F(AppTest, TheSongsEndMakesStartAvailableAgain) {
    AddDevices({"Out A"}, {"In A"});
    const TempFile song(Smf({AccompanimentTrack(4)}, 1, 96));
    ASSERT_TRUE(Launch(PathOf(song)));
    Command(ID_PLAY_START);
    ASSERT_TRUE(PlayToEnd(1000));
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
    EXPECT_FALSE(IsEnabled(ID_PLAY_STOP));
    EXPECT_FALSE(Popup("&Play").GetMenuState(ID_PLAY_START) & MF_GRAYED);
    // Back to what is loaded: an accompaniment without the hands' notes.
    EXPECT_EQ(Frame()->GetMessageText(),
              QFileInfo(PathOf(song)).fileName() +
                  ": no notes on channels 1 and 2 (the hands); the notes are on channel 3: "
                  "choose channel 3 in Play > Solo Channels");
}

TEST_F(AppTest, ASecondFileReplacesTheFirstOnesTracks) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    const TempFile song(Smf({AccompanimentTrack(2), AccompanimentTrack(2, 70)}, 1, 96));
    App().pathToChoose = PathOf(song);
    Command(ID_FILE_OPEN);
    ASSERT_EQ(Doc()->GetTrackCount(), 2);
    EXPECT_EQ(Player().Output().GetTrackCount(), 2u);
    // Each new track must point at the player's own output, the same one the demo's tracks used
    // before.
    EXPECT_EQ(Doc()->GetTrack(1)->GetOutput(), &Player().Output());
    EXPECT_EQ(Frame()->GetClock().GetResolution(), 96);
    Command(ID_PLAY_START);
    Step(1);
    // Both tracks have a note at tick 0, starting from 40 and 70, so the first step sends exactly
    // these two; a third note would be left from the demo.
    EXPECT_EQ(NotesOf(NoteOns(virtual_midi::takeReceived(outputs_[0]))),
              (std::vector<uint8_t>{40, 70}));
}

// Text named .mid, an empty file, a header cut short, and 160 KB of track
// tags whose lengths run past the end: 32,767 tracks, each reading on to the
// end of the file, far more events than a song of that size holds. None of
// them is a song: the one playing plays on, and the recent list keeps only it.
TEST_F(AppTest, AFileThatIsNotASongKeepsThePlayingSongAndStaysOffTheRecentList) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    Command(ID_PLAY_START);
    ASSERT_TRUE(Player().IsStarted());
    const std::string text = "just some text, not a song\n";
    const Bytes header = Header(1, 1, 96);
    Bytes tags = Header(1, 0x7FFF, 96);
    const Bytes tag{'M', 'T', 'r', 'k', 0x00, 0x10, 0x00, 0x00};
    while (tags.size() < 160 * 1024) tags.insert(tags.end(), tag.begin(), tag.end());
    const Bytes cases[] = {Bytes(text.begin(), text.end()), Bytes{},
                           Bytes(header.begin(), header.begin() + 9), tags};
    for (const Bytes& bytes : cases) {
        const TempFile notASong(bytes);
        SCOPED_TRACE(bytes.size());
        App().messages.clear();
        App().pathToChoose = PathOf(notASong);
        Command(ID_FILE_OPEN);
        ASSERT_EQ(App().messages.size(), 1u);
        EXPECT_EQ(App().messages[0], "Cannot open " + PathOf(notASong) +
                                         ".\nIt is not a Standard MIDI File.");
        EXPECT_TRUE(Player().IsStarted()) << "the failed load stopped the song";
        EXPECT_EQ(Doc()->GetTrackCount(), 5);
        EXPECT_EQ(Player().Output().GetTrackCount(), 5u);
        EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("demo.mid - Varnel"));
        EXPECT_EQ(Frame()->GetMessageText(), QStringLiteral("Playing demo.mid"));
        ASSERT_EQ(App().GetRecentFileList()->GetCount(), 1);
        EXPECT_EQ((*App().GetRecentFileList())[0], QFileInfo(DemoSong()).absoluteFilePath());
    }
    // Still the song it was: the clock has its resolution, and it plays on.
    EXPECT_EQ(Frame()->GetClock().GetResolution(), Doc()->GetDivision());
    (void)virtual_midi::takeReceived(outputs_[0]);
    Step(200);
    EXPECT_FALSE(NoteOns(virtual_midi::takeReceived(outputs_[0])).empty());
    EXPECT_TRUE(Player().IsStarted());
}

// The output's device goes while the song plays (its JACK port or server):
// the window stops as Stop does and says so, and Start refuses it.
TEST_F(AppTest, AnOutputLostWhilePlayingStopsTheSongAndSaysSo) {
    AddDevices({"Out A", "Out B"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    Command(ID_PLAY_START);
    Step(20);
    virtual_midi::unplug(outputs_[0], true);
    View()->OnPlayingTimer();
    EXPECT_FALSE(Player().IsStarted());
    const QString lost = QStringLiteral("The output device \"Out A\" was lost, and the song stopped: "
                                        "choose a device in the Output Device menu");
    EXPECT_EQ(Frame()->GetMessageText().split('\n').value(0), lost);
    EXPECT_TRUE(IsEnabled(ID_FILE_SAVE_PERFORMANCE)) << "the take ended with the song";
    Command(ID_PLAY_START);
    EXPECT_FALSE(Player().IsStarted());
    EXPECT_EQ(Frame()->GetMessageText(), lost);
    // Another device: the line goes, and the song plays.
    Command(ID_FIRST_OUTPUT_DEVICE + 1);
    EXPECT_EQ(Frame()->GetMessageText(), QStringLiteral("demo.mid: 5 tracks, 843 events"));
    Command(ID_PLAY_START);
    EXPECT_TRUE(Player().IsStarted());
}

// A device that can tell why it is gone (the built-in synthesizer's audio
// file that could not be written): the line says it.
TEST_F(AppTest, AnOutputLostWhilePlayingSaysWhyWhenTheDeviceTells) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    Command(ID_PLAY_START);
    Step(20);
    virtual_midi::unplug(outputs_[0], true, "The audio file x.wav could not be written: Disk full");
    View()->OnPlayingTimer();
    EXPECT_FALSE(Player().IsStarted());
    EXPECT_EQ(Frame()->GetMessageText().split('\n').value(0),
              QStringLiteral("The output device \"Out A\" was lost (The audio file x.wav could "
                             "not be written: Disk full), and the song stopped: choose a device "
                             "in the Output Device menu"));
}

// A directory and a missing file fail the framework's own check; a file of
// 4 GiB passes it but not the song file's.
TEST_F(AppTest, AFileThatCannotBeOpenedKeepsTheSongAndGetsTheFrameworksMessage) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    const TempFile huge(Bytes{});
    // Stretches the empty file to 4 GiB without writing the data. The shift is done in off_t
    // because 1 << 32 does not fit an int.
    ASSERT_EQ(::truncate(huge.path(), off_t(1) << 32), 0);
    for (const QString& path :
         {QStringLiteral("/nonexistent.mid"), QStringLiteral("/tmp"), PathOf(huge)}) {
        // Cleared in each round so that the count of one below belongs to this path alone.
        App().messages.clear();
        App().pathToChoose = path;
        Command(ID_FILE_OPEN);
        ASSERT_EQ(App().messages.size(), 1u) << qPrintable(path);
        EXPECT_TRUE(App().messages[0].startsWith("Cannot open " + path));
        EXPECT_EQ(Doc()->GetTrackCount(), 5);
        EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("demo.mid - Varnel"));
    }
}

TEST_F(AppTest, ADivisionTheClockRefusesLoadsButCannotStart) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    struct Case {
        uint16_t division;
        const char* says;
    };
    // 0 and 961 are refused as tick counts. 0xE728 has its top bit set, which in a MIDI file marks
    // time in frames: 0xE7 is -25 as a signed byte, for 25 frames a second, and 0x28 is 40 ticks a
    // frame.
    for (const Case c : {Case{0, "the clock takes no 0 ticks per quarter note"},
                         Case{961, "the clock takes no 961 ticks per quarter note"},
                         Case{0xE728, "its time is counted in frames, not beats"}}) {
        const TempFile song(Smf({AccompanimentTrack(2)}, 1, c.division));
        App().pathToChoose = PathOf(song);
        Command(ID_FILE_OPEN);
        // The track is loaded all the same; only Start is withheld.
        EXPECT_EQ(Doc()->GetTrackCount(), 1) << c.division;
        EXPECT_FALSE(IsEnabled(ID_PLAY_START)) << c.division;
        EXPECT_EQ(Frame()->GetMessageText(),
                  QFileInfo(PathOf(song)).fileName() + " cannot be played: " + c.says);
    }
}

TEST_F(AppTest, OpeningAFileWhilePlayingStopsTheOldSongFirst) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    Command(ID_PLAY_START);
    Step(300);
    (void)virtual_midi::takeReceived(outputs_[0]);
    const TempFile song(Smf({AccompanimentTrack(2)}, 1, 96));
    App().pathToChoose = PathOf(song);
    Command(ID_FILE_OPEN);
    const auto received = virtual_midi::takeReceived(outputs_[0]);
    EXPECT_TRUE(Contains(received, kMidiStop));
    // The status byte is the lowest: 0xB0 is a control change on the first channel and 0x7B is
    // controller 123, all notes off.
    EXPECT_TRUE(Contains(received, 0x7BB0));
    EXPECT_FALSE(Player().IsStarted());
    Step(10);
    // Ten more steps send nothing, so no part of the old song is still queued and the new one has
    // not started by itself.
    EXPECT_TRUE(virtual_midi::takeReceived(outputs_[0]).empty());
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
}

// Exit while a song plays and a key holds a right-hand note: MIDI stop first,
// then every sounding note off one by one, and the ports' records freed
// before the program ends, with nobody but the program pumping.
TEST_F(AppTest, ExitWhilePlayingSilencesEveryNoteAndFreesThePorts) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    Command(ID_PLAY_START);
    std::vector<virtual_midi::ReceivedMessage> received;
    // True once two notes or more sound and the lowest channel among them is 0, which is the right
    // hand's default channel 1 counted from zero.
    const auto handAndAccompaniment = [&] {
        const auto sounding = SoundingNotes(received);
        return sounding.size() >= 2 && sounding.begin()->first == 0;
    };
    for (int step = 0; step < 400 && !handAndAccompaniment(); ++step) {
        // Note-on for note 0x40 at velocity 0x7F on the first channel. It is delivered once and no
        // key release follows, so the key counts as held at exit.
        if (step == 100) (void)virtual_midi::deliverShort(inputs_[0], 0x7F4090, 1000);
        Step();
        const auto more = virtual_midi::takeReceived(outputs_[0]);
        received.insert(received.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(handAndAccompaniment()) << "nothing sounds to be silenced";
    // Both handles are taken before the exit, since the frame is gone afterwards.
    const HWND outputWindow = MidiRecordOf<OutPort>(Player().Output().GetPort())->hiddenWindow;
    const HWND inputWindow = MidiRecordOf<InPort>(Player().Input().GetPort())->notifyWindow;

    Frame()->SendCommand(ID_APP_EXIT);
    (void)App().ExitInstance();
    EXPECT_EQ(Frame(), nullptr);
    EXPECT_FALSE(IsWindow(outputWindow)) << "the output port's record was not freed";
    EXPECT_FALSE(IsWindow(inputWindow)) << "the input port's record was not freed";
    const auto atExit = virtual_midi::takeReceived(outputs_[0]);
    ASSERT_FALSE(atExit.empty());
    EXPECT_EQ(atExit.front().shortMessage, kMidiStop);
    // The channel fills the low four bits of the status byte: channel 9 gives 0x7BB9.
    for (uint32_t channel = 0; channel < 16; ++channel)
        EXPECT_TRUE(Contains(atExit, 0x7BB0 | channel)) << channel;
    // The notes played and the messages sent at exit are judged as one stream, so a note begun
    // long before must find its end here.
    received.insert(received.end(), atExit.begin(), atExit.end());
    EXPECT_TRUE(SoundingNotes(received).empty());
}

TEST_F(AppTest, WithoutAClockStartIsUnavailableAndTheStatusLineSaysWhy) {
    AddDevices({"Out A"}, {"In A"});
    // Every periodic timer taken: the frame's clock cannot open.
    manual_timer::enable(false);
    std::vector<uint32_t> timers;
    const auto tick = [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {};
    // timeSetEvent returns 0 when it can give no more timers, which ends the loop; the ids are
    // kept so that each timer can be released.
    for (uint32_t id; (id = timeSetEvent(10, 10, tick, 0, TIME_PERIODIC)) != 0;) {
        timers.push_back(id);
    }
    // The result is kept and not asserted at once: a failed ASSERT would return with the timers
    // still taken and the manual timer still off, and later tests would suffer.
    const bool launched = Launch(DemoSong());
    for (const uint32_t id : timers) (void)timeKillEvent(id);
    manual_timer::enable(true);
    ASSERT_TRUE(launched);
    EXPECT_FALSE(Frame()->GetClock().IsOpen());
    EXPECT_FALSE(IsEnabled(ID_PLAY_START));
    EXPECT_EQ(Frame()->GetMessageText(),
              QStringLiteral("Playback is unavailable: the timer could not be started"));
    // Calls the handler directly, past the disabled command, to show that the handler itself also
    // sends nothing without a clock.
    View()->OnPlayStart();
    EXPECT_TRUE(virtual_midi::takeReceived(outputs_[0]).empty());
}
