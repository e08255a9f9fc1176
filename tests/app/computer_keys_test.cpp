// The letter keys played into the window, as the window system delivers them:
// to the widget with the focus, with the computer keyboard as the input and
// the demo song playing on a virtual output.

#include "app/resources.h"
#include "app_fixture.h"
#include "platform/midi/computer_keyboard.h"
#include "platform/midi/device_registry.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

using namespace framework;
using namespace platform;

namespace {

// The first notes of each hand in the demo song.
constexpr uint8_t kFirstMelodyNote = 64;
constexpr uint8_t kFirstBassNote = 48;

// A note-off, or a note-on at velocity 0, for that status's channel and note.
bool Ends(const virtual_midi::ReceivedMessage& message, uint8_t noteOnStatus, uint8_t note) {
    // A short message is packed with the status in the low byte, the note in the next and the
    // velocity in the third. For example 0x004090 is a note-on for note 64 at velocity 0 on
    // channel 1, so it ends that note just as 0x004080 does.
    const uint32_t m = message.shortMessage;
    // Just the channel is taken from noteOnStatus, its low four bits, so a caller passes the
    // status that started the note and both kinds of ending match it.
    if (message.isLong || (m >> 8 & 0x7F) != note || (m & 0x0F) != (noteOnStatus & 0x0F)) {
        return false;
    }
    return (m & 0xF0) == 0x80 || ((m & 0xF0) == 0x90 && (m >> 16 & 0x7F) == 0);
}

bool AnyEnds(const std::vector<virtual_midi::ReceivedMessage>& received, uint8_t noteOnStatus,
             uint8_t note) {
    return std::any_of(received.begin(), received.end(),
                       [&](const auto& message) { return Ends(message, noteOnStatus, note); });
}

// Each test begins with the song loaded but stopped, the window active and the focus in the time
// shift box, so a key that is not taken for playing could show up as text there.
class ComputerKeysTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The keyboard is then the first input, ahead of the virtual one.
        midi_registry::enableOnly({"keyboard", "virtual"});
        AddDevices({"Synth"}, {"MIDI keys"});
        ASSERT_TRUE(Launch(DemoSong()));
        ASSERT_TRUE(Activate(Frame()));
        ASSERT_EQ(QApplication::focusWidget(), ShiftBox());
    }

    void TearDown() override {
        AppTest::TearDown();
        virtual_midi::useOnlyVirtualDevices();
    }

    QLineEdit* ShiftBox() const { return View()->GetDlgItemAs<QLineEdit>(IDC_SHIFT_EDIT); }

    // Steps the clock and returns what the output received meanwhile.
    std::vector<virtual_midi::ReceivedMessage> Played(unsigned steps = 2) {
        // The messages are taken out of the output, so a second call returns those that came after
        // the first. A test that checks one stretch of time in two ways has to keep the returned
        // list.
        Step(steps);
        return virtual_midi::takeReceived(outputs_[0]);
    }

    void StartSong() {
        // Whatever the start and the first step send is thrown away, so that the next Played
        // begins with what follows the keys.
        Command(ID_PLAY_START);
        ASSERT_TRUE(Player().IsStarted());
        (void)Played(1);
    }
};

TEST_F(ComputerKeysTest, EachRowPlaysItsHandAtNinetyOrWithShiftAtOneHundredTwenty) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        uint8_t status;
        uint8_t note;
        uint8_t velocity;
    };
    const Case cases[] = {
        {Qt::Key_H, Qt::NoModifier, kRightHand, kFirstMelodyNote, 90},
        {Qt::Key_Apostrophe, Qt::NoModifier, kRightHand, kFirstMelodyNote, 90},
        {Qt::Key_Y, Qt::ShiftModifier, kRightHand, kFirstMelodyNote, 120},
        // Shift+] as a US layout reports it.
        {Qt::Key_BraceRight, Qt::ShiftModifier, kRightHand, kFirstMelodyNote, 120},
        {Qt::Key_G, Qt::NoModifier, kLeftHand, kFirstBassNote, 90},
        {Qt::Key_A, Qt::ShiftModifier, kLeftHand, kFirstBassNote, 120},
        {Qt::Key_T, Qt::NoModifier, kLeftHand, kFirstBassNote, 90},
    };
    for (const Case& c : cases) {
        const QString what = QKeySequence(int(c.modifiers) | c.key).toString();
        // The song starts again for each case, because a key plays the next note of its hand:
        // without the stop and start the second case might no longer meet note 64.
        StartSong();
        Press(c.key, c.modifiers);
        const auto pressed = Played();
        const std::vector<NoteOn> notes = HandNoteOns(pressed);
        // This has to be an assertion that ends the test, since the lines below read notes[0].
        ASSERT_EQ(notes.size(), 1u) << what.toStdString();
        EXPECT_EQ(notes[0].status, c.status) << what.toStdString();
        EXPECT_EQ(notes[0].note, c.note) << what.toStdString();
        EXPECT_EQ(notes[0].velocity, c.velocity) << what.toStdString();
        Release(c.key, c.modifiers);
        EXPECT_TRUE(AnyEnds(Played(), c.status, c.note)) << what.toStdString();
        Command(ID_PLAY_STOP);
    }
    // None of it went into the box.
    EXPECT_EQ(ShiftBox()->text(), QStringLiteral("100"));
}

TEST_F(ComputerKeysTest, TheTimeShiftBoxKeepsItsDigitsAndArrowKeys) {
    // With everything selected, 4 replaces the 100, H adds nothing and 0 is appended, which gives
    // 40. The song has not been started here, so H is kept out of the box even when it has nothing
    // to play.
    ShiftBox()->selectAll();
    for (const int key : {Qt::Key_4, Qt::Key_H, Qt::Key_0}) {
        Press(key);
        Release(key);
    }
    EXPECT_EQ(ShiftBox()->text(), QStringLiteral("40"));
    Press(Qt::Key_Up);
    EXPECT_EQ(ShiftBox()->text(), QStringLiteral("41"));
    EXPECT_EQ(Doc()->GetShiftPercent(), 41);
}

TEST_F(ComputerKeysTest, AHeldKeyRepeatsNoNoteAndItsReleaseEndsTheNote) {
    StartSong();
    Press(Qt::Key_J);
    // A held key arrives as pairs of release and press marked as automatic repeats. Taken for real
    // ones, these four pairs would give five note-ons with endings between them.
    for (int repeat = 0; repeat < 4; ++repeat) {
        Release(Qt::Key_J, Qt::NoModifier, true);
        Press(Qt::Key_J, Qt::NoModifier, true);
    }
    const auto held = Played();
    EXPECT_EQ(HandNoteOns(held).size(), 1u);
    EXPECT_FALSE(AnyEnds(held, kRightHand, kFirstMelodyNote));
    Release(Qt::Key_J);
    EXPECT_TRUE(AnyEnds(Played(), kRightHand, kFirstMelodyNote));
}

TEST_F(ComputerKeysTest, KeysHeldWhenTheWindowLosesTheKeyboardAreLetGo) {
    struct Case {
        const char* what;
        std::function<void()> loseKeyboard;
        std::function<void()> getItBack;
    };
    // Without a parent this is a window of its own, so activating it takes the keyboard from the
    // frame. It is declared ahead of the cases because their functions hold it by reference.
    QWidget other;
    auto* play = static_cast<QMenu*>(Popup("&Play").GetSafeHmenu());
    const Case cases[] = {
        {"another window is activated", [&] { ASSERT_TRUE(Activate(&other)); },
         [&] {
             other.hide();
             ASSERT_TRUE(Activate(Frame()));
         }},
        {"a menu opens over the window", [&] { play->popup(Frame()->mapToGlobal(QPoint())); },
         [&] { play->hide(); }},
    };
    for (const Case& c : cases) {
        StartSong();
        Press(Qt::Key_K);
        Press(Qt::Key_S);
        ASSERT_EQ(HandNoteOns(Played()).size(), 2u) << c.what;
        c.loseKeyboard();
        // No release has been sent for either key, so these endings are owed to the loss of the
        // keyboard.
        const auto released = Played();
        EXPECT_TRUE(AnyEnds(released, kRightHand, kFirstMelodyNote)) << c.what;
        EXPECT_TRUE(AnyEnds(released, kLeftHand, kFirstBassNote)) << c.what;
        c.getItBack();
        ASSERT_EQ(QApplication::focusWidget(), ShiftBox()) << c.what;
        // Pressed again, they play again.
        Press(Qt::Key_K);
        // K was never released in between, so a note here shows that the first press no longer
        // counts as held.
        EXPECT_EQ(HandNoteOns(Played()).size(), 1u) << c.what;
        Release(Qt::Key_K);
        Release(Qt::Key_S);
        Command(ID_PLAY_STOP);
    }
}

TEST_F(ComputerKeysTest, CtrlAndAltKeepTheirShortcutsAndPlayNothing) {
    StartSong();
    // O and I are keys of the right hand.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_FALSE(App().promptedFilter.isEmpty()) << "Ctrl+O did not ask for a file";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), Popup("&Input Device").GetSafeHmenu());
    if (QWidget* menu = QApplication::activePopupWidget()) menu->hide();
    // The list covers both key clicks, as nothing was taken from the output since the start.
    EXPECT_TRUE(HandNoteOns(Played()).empty());
    EXPECT_TRUE(Player().IsStarted());
}

// A menu opened with Alt+letter and closed with Escape leaves the menu bar in
// keyboard navigation, where a letter would open the menu it names: H Help,
// P Play, O and I the device menus.
TEST_F(ComputerKeysTest, AfterAMenuClosedWithEscapeTheLetterKeysStillPlay) {
    QMenuBar* bar = Frame()->menuBar();
    for (const int menuKey : {Qt::Key_H, Qt::Key_P, Qt::Key_I}) {
        for (const int key : {Qt::Key_H, Qt::Key_A, Qt::Key_O, Qt::Key_P}) {
            // Qt's key codes for letters equal their ASCII codes, so the cast gives the letter:
            // the first pair reads Alt+H Esc H.
            const std::string what = QKeySequence(Qt::ALT | menuKey).toString().toStdString() +
                                     " Esc " + char(key);
            StartSong();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(menuKey), Qt::AltModifier);
            QWidget* menu = QApplication::activePopupWidget();
            ASSERT_NE(menu, nullptr) << what;
            // Escape goes to the popup itself, and the two checks after it make sure the bar
            // really is left holding the focus; otherwise the letter would be tried in the box and
            // the test would pass for the wrong reason.
            QTest::keyClick(menu, Qt::Key_Escape);
            ASSERT_EQ(QApplication::activePopupWidget(), nullptr) << what;
            ASSERT_EQ(QApplication::focusWidget(), bar) << "the bar is in keyboard navigation";
            Press(key);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << what;
            EXPECT_EQ(HandNoteOns(Played()).size(), 1u) << what;
            Release(key);
            EXPECT_EQ(Player().TempoPercent(), 100) << what;
            EXPECT_EQ(QApplication::focusWidget(), ShiftBox()) << "the bar let go: " << what;
            if (QWidget* open = QApplication::activePopupWidget()) open->hide();
            Command(ID_PLAY_STOP);
        }
    }
}

TEST_F(ComputerKeysTest, SpaceStartsAndStopsTheSong) {
    Press(Qt::Key_Space);
    Release(Qt::Key_Space);
    Settle();
    EXPECT_TRUE(Player().IsStarted());
    // Held, it repeats nothing.
    Press(Qt::Key_Space, Qt::NoModifier, true);
    Settle();
    EXPECT_TRUE(Player().IsStarted());
    // The same key without the repeat mark does stop the song, which shows that it was the mark
    // that made the press before it harmless.
    Press(Qt::Key_Space);
    Release(Qt::Key_Space);
    Settle();
    EXPECT_FALSE(Player().IsStarted());
    EXPECT_EQ(ShiftBox()->text(), QStringLiteral("100"));
}

TEST_F(ComputerKeysTest, TheKeysLineLeavesOutAHandSetToNone) {
    const QString both = KeysLine();
    ASSERT_TRUE(both.contains("right hand H J") && both.contains("left hand A S")) << qPrintable(both);
    struct Case {
        uint16_t right;
        uint16_t left;
        const char* shown;
        const char* leftOut;
    };
    // A hand number of 0 means none. With the right hand at 0 the left takes over its keys too, so
    // the line reads left hand H J K L and still lists A S D F G Q W E R T.
    for (const Case c : {Case{0, 2, "left hand H J K L", "right hand"},
                         Case{1, 0, "right hand H J K L", "left hand"}}) {
        ASSERT_TRUE(Player().SetHands(c.right, c.left));
        Command(ID_FIRST_INPUT_DEVICE); // the keyboard chosen again
        const QString line = KeysLine();
        EXPECT_TRUE(line.contains(c.shown)) << qPrintable(line);
        EXPECT_TRUE(line.contains("A S D F G Q W E R T")) << qPrintable(line);
        EXPECT_FALSE(line.contains(c.leftOut)) << qPrintable(line);
    }
}

TEST_F(ComputerKeysTest, TheStatusLineShowsTheKeysWhileTheComputerKeyboardIsTheInput) {
    CStatusBar* status = Frame()->GetMessageBar();
    const QString mapping = QString::fromStdString(computer_keyboard::mappingText());
    // The heights have to add up exactly, so that neither a gap nor a covered strip is left when
    // the status bar changes its size.
    const auto expectWhole = [&](const char* when) {
        QCoreApplication::processEvents();
        EXPECT_EQ(Frame()->height(),
                  View()->height() + Frame()->menuBar()->height() + Frame()->statusBar()->height())
            << when;
        EXPECT_EQ(Frame()->statusBar()->geometry().bottom(), Frame()->rect().bottom()) << when;
        // Every line of every text in view.
        for (QLabel* pane : status->findChildren<QLabel*>()) {
            if (!pane->isVisible()) continue;
            // A wrapped text needs more height at a smaller width; a label lower than
            // heightForWidth asks for would cut off its last line.
            EXPECT_GE(pane->height(), pane->heightForWidth(pane->width())) << when;
            EXPECT_TRUE(status->rect().contains(pane->mapTo(status, pane->rect().bottomRight())))
                << when;
        }
    };
    EXPECT_EQ(KeysLine(), mapping);
    EXPECT_EQ(Frame()->GetMessageText(), QStringLiteral("demo.mid: 5 tracks, 843 events"));
    expectWhole("with the keys shown");
    // Kept so that the window can be shown to shrink without the keys and to come back to exactly
    // this height with them.
    const int withKeys = Frame()->height();

    Command(ID_FIRST_INPUT_DEVICE + 1); // the MIDI keyboard
    EXPECT_EQ(KeysLine(), QString());
    expectWhole("without the keys");
    EXPECT_LT(Frame()->height(), withKeys);

    Command(ID_FIRST_INPUT_DEVICE);
    EXPECT_EQ(KeysLine(), mapping);
    expectWhole("with the keys shown again");
    EXPECT_EQ(Frame()->height(), withKeys);
}

} // namespace
