// The loop, the count-in and the keys' channel in the window's menus.

#include "app/practice_settings.h"
#include "app/resources.h"
#include "app/status_texts.h"
#include "app_fixture.h"
#include "midi/sync/solo_state.h"
#include "platform/framework/status_bar.h"
#include "platform/midi/virtual_midi.h"

#include <QApplication>
#include <QTest>

using namespace framework;
using namespace platform;

namespace {

class LoopWindowTest : public AppTest {
protected:
    QString PlayingLines() const {
        return Frame()->GetMessageBar()->GetPaneText(CMainFrame::kPlayingPane);
    }
    // Plays on, then lets the window read where the song is.
    void PlayOn(unsigned steps) {
        Step(steps);
        // The timer's handler is called directly, so the pane is current when PlayOn returns and
        // no test has to wait for a real tick.
        View()->OnPlayingTimer();
    }
};

TEST_F(LoopWindowTest, TheItemsHaveLettersOfTheirOwnAndLoopItsShortcut) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    const QStringList play = ItemTexts("&Play");
    for (const char* item :
         {"Set Loop St&art", "Set Loop &End", "&Loop\tCtrl+L", "Clear Loo&p", "Count-&In"})
        EXPECT_TRUE(play.contains(QString::fromUtf8(item))) << item;
    QStringList letters;
    for (const QString& text : play) {
        // The letter after the ampersand is the item's key: "Set Loop St&art" gives "a". Items
        // without one give -1 and are passed over.
        const qsizetype amp = text.indexOf(u'&');
        if (amp >= 0) letters << text.mid(amp + 1, 1).toLower();
    }
    // The letters come from the whole Play menu, so a count of 1 also rules out a clash with its
    // other items. Lower case matters here, as "&Loop" and an "&l" elsewhere would be the same
    // key.
    for (const char* letter : {"a", "e", "l", "p", "i"})
        EXPECT_EQ(letters.count(QString::fromUtf8(letter)), 1) << letter;
    EXPECT_TRUE(ItemTexts("&Input Device").contains(kKeysAnyChannelText));
}

TEST_F(LoopWindowTest, MarksSnapToTheBeatTheLoopShowsInThePaneAndCtrlLTurnsItOffAndOn) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    // Without marks there is no loop to turn on, and the status line says why.
    Command(ID_PLAY_LOOP);
    EXPECT_FALSE(Player().Loop().IsOn());
    EXPECT_EQ(Frame()->GetMessageText(), status::LoopNeedsMarks());
    Command(ID_PLAY_START);
    const uint32_t beat = Doc()->GetDivision();
    PlayOn(30);
    Command(ID_PLAY_SET_LOOP_START);
    PlayOn(230);
    Command(ID_PLAY_SET_LOOP_END);
    const SongLoop loop = Player().Loop();
    // The second mark turns the loop on by itself; no loop command was given since the refused
    // one.
    ASSERT_TRUE(loop.IsOn());
    // Both marks are whole multiples of the division, the ticks in a beat, wherever the song stood
    // when they were set.
    EXPECT_EQ(loop.start % beat, 0u);
    EXPECT_EQ(loop.end % beat, 0u);
    // The song was queued past the new end: it goes to the loop's start at
    // once, still the same take.
    const auto songTime = [&] {
        SyncSummary summary;
        EXPECT_TRUE(SyncReadSummary(Frame()->GetClock().GetClock(), summary));
        return summary.songPosition;
    };
    PlayOn(3);
    EXPECT_TRUE(Player().IsStarted());
    EXPECT_GE(songTime(), loop.start);
    EXPECT_LT(songTime(), loop.start + beat);
    // Only the pane's first line is looked at, and the loop must come last on it.
    EXPECT_TRUE(
        PlayingLines().section(u'\n', 0, 0).endsWith(QStringLiteral(" \u00B7 loop 1\u20132")))
        << PlayingLines().toStdString();
    // The key click goes to the widget with the focus, and without an active window there may be
    // none.
    ASSERT_TRUE(Activate(Frame()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(Player().Loop().IsOn());
    // The pane changes when the window next reads the song, so one step is needed before looking
    // at it.
    PlayOn(1);
    EXPECT_FALSE(PlayingLines().contains(QStringLiteral("loop")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::ControlModifier);
    // Turning the loop off kept its marks: the same start and end are back.
    EXPECT_EQ(Player().Loop(), loop);
    // The passage plays again: the song stands inside it.
    PlayOn(800);
    EXPECT_GE(songTime(), loop.start);
    EXPECT_LT(songTime(), loop.end);
    EXPECT_TRUE(IsEnabled(ID_PLAY_CLEAR_LOOP));
    Command(ID_PLAY_CLEAR_LOOP);
    EXPECT_FALSE(Player().Loop().IsOn());
    EXPECT_FALSE(IsEnabled(ID_PLAY_CLEAR_LOOP));
    // Clearing, unlike turning off, drops the marks, so the command has no loop to bring back.
    Command(ID_PLAY_LOOP);
    EXPECT_FALSE(Player().Loop().IsOn());
}

TEST_F(LoopWindowTest, CountInAndKeysFromAnyChannelAreKept) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    EXPECT_FALSE(SavedPracticeSettings().countIn);
    Command(ID_PLAY_COUNT_IN);
    Command(ID_INPUT_KEYS_ANY_CHANNEL);
    EXPECT_TRUE(SavedPracticeSettings().countIn);
    EXPECT_TRUE(SavedPracticeSettings().keysFromAnyChannel);
    EXPECT_EQ(Player().KeysChannel(), kSoloAnyChannel);
    Quit();
    // The second launch starts from what was saved, which shows that the settings outlive the
    // window and not just the command.
    ASSERT_TRUE(Launch(DemoSong()));
    EXPECT_EQ(Player().KeysChannel(), kSoloAnyChannel);
    // The count-in's side stick opens the song, accented.
    (void)virtual_midi::takeReceived(outputs_[0]);
    Command(ID_PLAY_START);
    Step(2);
    Settle();
    const std::vector<NoteOn> played = NoteOns(virtual_midi::takeReceived(outputs_[0]));
    ASSERT_FALSE(played.empty());
    // Status 0x99 is a note on for channel 10, the percussion channel, where note 37 is the side
    // stick. As the output was emptied just before the start, the first note on is the count-in's.
    EXPECT_EQ(played.front().status, 0x99);
    EXPECT_EQ(played.front().note, 37);
    EXPECT_EQ(played.front().velocity, 127);
    // The same command goes back to the single channel. KeysChannel counts from 0, so 0 is the
    // channel of status 0x90.
    Command(ID_INPUT_KEYS_ANY_CHANNEL);
    EXPECT_EQ(Player().KeysChannel(), 0);
    EXPECT_FALSE(SavedPracticeSettings().keysFromAnyChannel);
}

TEST_F(LoopWindowTest, NotesOnAnotherChannelAreToldOnceOnTheStatusLine) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    Command(ID_PLAY_START);
    (void)virtual_midi::deliverShort(inputs_[0], 0x92u | 60u << 8 | 80u << 16, 0);
    PlayOn(2);
    // The 2 is the low half of the status 0x92 just delivered, and the 0 is the channel the keys
    // are expected on.
    EXPECT_EQ(Frame()->GetMessageText(), status::StrayKeys(2, 0));
    // The line is emptied so that a second telling would show. The next note comes on yet another
    // channel, 0x93, and still nothing is said: once means once for all channels, not once for
    // each.
    Frame()->SetMessageText(QString());
    (void)virtual_midi::deliverShort(inputs_[0], 0x93u | 60u << 8 | 80u << 16, 0);
    PlayOn(2);
    EXPECT_TRUE(Frame()->GetMessageText().isEmpty());
}

} // namespace
