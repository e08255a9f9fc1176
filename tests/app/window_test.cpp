/*
 * Runs the application's real window on virtual devices and checks what the performer sees and
 * what is kept for the next run. Apart from the plain sum in ShiftFor, a test adds its devices,
 * launches, with or without a song, then sends menu commands, keys or wheel events and compares
 * the window, the document and the player. Quit followed by another Launch is how the tests show
 * that a setting was stored. File prompts and message boxes do not wait for anyone: the path to
 * choose is set beforehand through App(), and the messages are read back from it.
 */
#include "app/about_dlg.h"
#include "app/solo_channels_dlg.h"
#include "app/notes_ahead_roll.h"
#include "app/resources.h"
#include "app_fixture.h"
#include "platform/framework/dialog_units.h"
#include "platform/framework/file_name.h"
#include "platform/framework/spin_button_ctrl.h"
#include "tests/midi/file/smf_bytes.h"

#include <QApplication>
#include <QFile>
#include <QAccessible>
#include <QLabel>
#include <QMap>
#include <QSet>
#include <QSettings>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <cstdio>

using namespace framework;

namespace {

// One channel event in a track's byte order. The delta must stay below 128, as a larger one needs
// more than the single byte written here; the longest used is 96.
Bytes Note(uint32_t delta, uint8_t status, uint8_t note, uint8_t velocity) {
    Bytes event;
    // Deltas below 128 are one byte.
    event.push_back(uint8_t(delta));
    event.push_back(status);
    event.push_back(note);
    event.push_back(velocity);
    return event;
}

// A delta of 0, then the end-of-track meta event with its length of 0.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

// One note on channel 3 at that division.
Bytes TinySong(uint16_t division) {
    // The note lasts 96 ticks, which is one quarter at the division of 96 the tests pass.
    return Smf({Note(0, 0x92, 60, 90) + Note(96, 0x82, 60, 0) + kEndOfTrack}, 1, division);
}

// The cast is not checked, so the ID has to belong to a spin control. The view is passed in rather
// than remembered because a new Launch brings a new one.
CSpinButtonCtrl* Spin(CTavloView* view) {
    return static_cast<CSpinButtonCtrl*>(view->GetDlgItem(IDC_SHIFT_SPIN));
}

QLineEdit* ShiftBox(CTavloView* view) {
    return view->GetDlgItemAs<QLineEdit>(IDC_SHIFT_EDIT);
}

} // namespace

TEST_F(AppTest, StartsAsAnUntitledWindowWithTheMenuBarInItsOrder) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch());
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Untitled - Varnel"));
    EXPECT_EQ(MenuBarTexts(),
              (QStringList{"&File", "&Play", "&View", "&Input Device", "&Output Device", "&Help"}));
    EXPECT_EQ(ItemTexts("&File"), (QStringList{"&Open...\tCtrl+O", "Save &Performance As...", "",
                                               "Recent File", "", "As&k Before Discarding a Take",
                                               "E&xit"}));
    // Before any file has been opened, a greyed placeholder holds the ID that the first recent
    // file takes later.
    EXPECT_EQ(Popup("&File").GetMenuState(ID_FILE_MRU_FILE1), MF_GRAYED);
    EXPECT_EQ(ItemTexts("&Play"),
              (QStringList{"&Start\tSpace", "S&top\tSpace", "", "Solo &Channels...", "",
                           "Slo&wer\tCtrl+-", "&Faster\tCtrl++", "&Normal Tempo\tCtrl+0", "",
                           "Set Loop St&art", "Set Loop &End", "&Loop\tCtrl+L", "Clear Loo&p",
                           "Count-&In", "",
                           "Take &Review..."}));
    EXPECT_EQ(ItemTexts("&View"), (QStringList{"Notes &Ahead", "", "Zoom &In\tCtrl+Wheel Up",
                                               "Zoom &Out\tCtrl+Wheel Down"}));
    EXPECT_EQ(ItemTexts("&Help"), (QStringList{"&About Varnel..."}));
    EXPECT_FALSE(IsEnabled(ID_PLAY_START));
    EXPECT_FALSE(IsEnabled(ID_PLAY_STOP));
}

// Alt+P then S must reach one item: no two items of a menu, nor two menus
// of the bar, share a letter.
TEST_F(AppTest, EveryItemOfAMenuHasALetterOfItsOwn) {
    // The & in the device's name is there to test the escaping: unescaped, it would give the item
    // a letter.
    AddDevices({"Out A & B"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    // Finds the letter after a single &, in lower case so that S and s count as the same. For
    // "E&xit" it is x. A doubled & is a literal one and both characters are stepped over, so "Out
    // A && B" has none and gives a null QChar. Stopping one short of the end keeps text[i + 1] in
    // range.
    const auto letterOf = [](const QString& text) {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != '&') continue;
            if (text[i + 1] != '&') return text[i + 1].toLower();
            ++i;
        }
        return QChar();
    };
    QStringList menus;
    for (QAction* item : Frame()->menuBar()->actions()) {
        menus << item->text();
        QMap<QChar, QString> taken;
        for (QAction* entry : item->menu()->actions()) {
            if (entry->isSeparator()) continue;
            const QChar letter = letterOf(entry->text());
            // Items without a letter are left out, or two of them would be reported as sharing the
            // null one.
            if (letter.isNull()) continue;
            EXPECT_FALSE(taken.contains(letter))
                << qPrintable(item->text()) << ": " << qPrintable(entry->text()) << " and "
                << qPrintable(taken.value(letter));
            taken.insert(letter, entry->text());
        }
    }
    // A set drops duplicates, so its size equals the number of menus only if no two share a
    // letter. Null is not skipped here: two menus without a letter would fail as well.
    QSet<QChar> barLetters;
    for (const QString& menu : menus) barLetters.insert(letterOf(menu));
    EXPECT_EQ(barLetters.size(), menus.size()) << qPrintable(menus.join(' '));
    // A device's & is its name's, no letter.
    EXPECT_EQ(ItemTexts("&Output Device").value(0), QStringLiteral("Out A && B"));
}

TEST_F(AppTest, TheFrameFitsTheFormAndTheRollAndGrowsWithTheFormAtTheTop) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch());
    CMainFrame* frame = Frame();
    // The form is laid out in dialog units, which depend on the font. Converting with the form's
    // own font lets the pixel sizes below hold whatever font metrics the machine has.
    const DialogUnits units(FormFont(8));
    const QSize form(units.X(234), units.Y(112));
    const int roll = RollSettings::kDefaultHeight;
    EXPECT_EQ(View()->size(), form + QSize(0, roll));
    EXPECT_EQ(View()->Roll()->geometry(), QRect(0, form.height(), form.width(), roll));
    EXPECT_EQ(frame->width(), form.width());
    EXPECT_EQ(frame->height(),
              form.height() + roll + frame->menuBar()->height() + frame->statusBar()->height());
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Every control lies inside the form.
    for (QWidget* control : View()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The roll is a direct child of the view too, but lies below the form.
        if (control == View()->Roll()) continue;
        EXPECT_TRUE(QRect(QPoint(), form).contains(control->geometry()))
            << control->metaObject()->className();
    }
    EXPECT_EQ(ShiftBox(View())->geometry().topLeft(), QPoint(units.X(59), units.Y(79)));
    EXPECT_EQ(Spin(View())->geometry(), units.Rect(77, 79, 11, 14));

    // No smaller than the form, as large as the performer likes, the
    // controls where they were and the roll below them.
    EXPECT_GE(frame->minimumSizeHint().width(), form.width());
    EXPECT_GE(frame->minimumSizeHint().height(), form.height() + frame->menuBar()->height());
    EXPECT_GT(frame->maximumWidth(), 2 * form.width());
    // Twice the form's width and four times its height, so that neither the fitted size nor the
    // minimum can be mistaken for it after the restart.
    const QSize grown(form.width() * 2, form.height() * 4);
    frame->resize(grown);
    EXPECT_EQ(frame->size(), grown);
    EXPECT_EQ(Spin(View())->geometry(), units.Rect(77, 79, 11, 14));
    // The roll takes the whole new width and all the height the form leaves; the form's part does
    // not stretch.
    EXPECT_EQ(View()->Roll()->geometry(),
              QRect(0, form.height(), grown.width(), View()->height() - form.height()));

    // The size is the next run's.
    Quit();
    ASSERT_TRUE(Launch());
    // Asked of Frame() again, since the pointer above belongs to the run that has ended.
    EXPECT_EQ(Frame()->size(), grown);
}

TEST_F(AppTest, NotesAheadShowsAndHidesTheRollTheFrameGrowingAndShrinkingByItForTheNextRunToo) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    // Both heights are taken while the roll is shown; the rest of the test is arithmetic on them,
    // so it does not depend on the screen's fonts.
    const int fitted = Frame()->height();
    const int roll = View()->Roll()->height();
    ASSERT_GT(roll, 0);
    EXPECT_EQ(Popup("&View").GetMenuState(ID_VIEW_NOTES_AHEAD), MF_CHECKED);
    Command(ID_VIEW_NOTES_AHEAD);
    Frame()->UpdateCommandUI();
    EXPECT_TRUE(View()->Roll()->isHidden());
    EXPECT_EQ(Frame()->height(), fitted - roll);
    // A state of 0 means neither checked nor greyed: the item can still be chosen to bring the
    // roll back.
    EXPECT_EQ(Popup("&View").GetMenuState(ID_VIEW_NOTES_AHEAD), 0u);
    EXPECT_FALSE(IsEnabled(ID_VIEW_ZOOM_IN)) << "nothing to zoom";

    Quit();
    ASSERT_TRUE(Launch(DemoSong()));
    EXPECT_TRUE(View()->Roll()->isHidden());
    EXPECT_EQ(Frame()->height(), fitted - roll);
    Command(ID_VIEW_NOTES_AHEAD);
    EXPECT_FALSE(View()->Roll()->isHidden());
    EXPECT_EQ(Frame()->height(), fitted);
    // The roll was hidden when this run began, so its height too must have come through the
    // restart.
    EXPECT_EQ(View()->Roll()->height(), roll);
}

TEST_F(AppTest, TheRollShowsFourBarsAndZoomsFromOneToSixteenKeptForTheNextRun) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    CNotesAheadRoll* roll = View()->Roll();
    EXPECT_EQ(roll->Bars(), 4u);
    const std::vector<uint32_t> in = {3, 2, 1};
    for (uint32_t bars : in) {
        Command(ID_VIEW_ZOOM_IN);
        EXPECT_EQ(roll->Bars(), bars);
    }
    EXPECT_FALSE(IsEnabled(ID_VIEW_ZOOM_IN));
    // An angle of -120 is one notch of the wheel towards the user, which with Ctrl zooms out. The
    // same event is sent once for each step.
    QWheelEvent wheel(QPointF(50, 50), roll->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    // The steps widen as more bars are shown: by one up to 4, by two up to 8, then by four up to
    // 16.
    for (uint32_t bars : {2u, 3u, 4u, 6u, 8u, 12u, 16u}) {
        QApplication::sendEvent(roll, &wheel);
        EXPECT_EQ(roll->Bars(), bars);
    }
    EXPECT_FALSE(IsEnabled(ID_VIEW_ZOOM_OUT));
    // Without Ctrl the wheel does not zoom.
    QWheelEvent plain(QPointF(50, 50), roll->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Turned the other way on purpose: at 16 bars zooming out is no longer possible, so only a
    // notch that would zoom in can show that the wheel was ignored.
    QApplication::sendEvent(roll, &plain);
    EXPECT_EQ(roll->Bars(), 16u);
    // One step in from 16 gives 12, which is neither the default of 4 nor an end of the range, so
    // finding it after the restart proves that it was stored.
    Command(ID_VIEW_ZOOM_IN);
    Quit();
    ASSERT_TRUE(Launch(DemoSong()));
    EXPECT_EQ(View()->Roll()->Bars(), 12u);
}

TEST_F(AppTest, TheFormShowsItsTextsWithTheLeftHandSpelledRight) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch());
    QStringList texts;
    // The labels come in the order of the view's children, so the comparison fixes their order as
    // well as their wording.
    for (QLabel* label : View()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{"1. Select midi devices", "2. Load a midi file",
                                  "3. Start playing the midi file.",
                                  "4. Press any keys on your midi keyboard to produce solo",
                                  "Right Hand (right of note C3) - MIDI Channel 1",
                                  "Left Hand (left of note C3) - MIDI Channel 2",
                                  "Allowed time shift for solo notes (% of quarter note)"}));
}

TEST_F(AppTest, TheAboutBoxHasItsCaptionAndFourControls) {
    AddDevices({}, {});
    ASSERT_TRUE(Launch());
    CAboutDlg about(Frame());
    // Builds the controls without running the dialog, so the test is not held up in a modal loop;
    // the click on OK further down still sets the result.
    ASSERT_TRUE(about.CreateControls());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Varnel"));
    const QList<QLabel*> labels = about.findChildren<QLabel*>();
    // Three labels, the first holding the picture, and the OK button make the four controls.
    ASSERT_EQ(labels.size(), 3);
    EXPECT_FALSE(labels[0]->pixmap().isNull());
    EXPECT_EQ(labels[1]->text(), QStringLiteral("Varnel, Version " VARNEL_VERSION));
    EXPECT_EQ(labels[2]->text(),
              QStringLiteral("Suggest your own ideas on realtime midi control at\n" VARNEL_HOMEPAGE));
    auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(IDOK));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    ok->click();
    EXPECT_EQ(about.result(), IDOK);
}

TEST_F(AppTest, TheSpinSetsTheShiftWithinItsRangeAndLoadingKeepsIt) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    CSpinButtonCtrl* spin = Spin(View());
    QLineEdit* box = ShiftBox(View());
    EXPECT_EQ(box->text(), QStringLiteral("100"));
    EXPECT_EQ(Doc()->GetShiftPercent(), 100);

    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(Doc()->GetShiftPercent(), 100); // the top of the range
    // One per key press: sixty presses take 100 down to 40. Had the Up before them been counted
    // past the top, this would end at 41.
    for (int i = 0; i < 60; ++i) QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(spin->GetPos(), 40);
    EXPECT_EQ(box->text(), QStringLiteral("40"));
    EXPECT_EQ(Doc()->GetShiftPercent(), 40);

    // The shift is kept as a percentage, so a song with another division leaves it alone; only the
    // ticks it stands for change, 40 % of 96 being 38.
    const TempFile other(TinySong(96));
    App().pathToChoose = PathOf(other);
    Command(ID_FILE_OPEN);
    EXPECT_EQ(Doc()->GetShiftPercent(), 40);
    EXPECT_EQ(box->text(), QStringLiteral("40"));
}

TEST_F(AppTest, TypedShiftIsTakenOnEnterOnFocusLossAndAtStartClampedToItsRange) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    QLineEdit* box = ShiftBox(View());
    EXPECT_EQ(box->maxLength(), 3);

    // Setting the text from code does not emit editingFinished, so the document keeps its 100
    // until Enter is pressed.
    box->setText(QStringLiteral("40"));
    EXPECT_EQ(Doc()->GetShiftPercent(), 100); // not yet
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(Doc()->GetShiftPercent(), 40);

    box->setText(QStringLiteral("999"));
    emit box->editingFinished(); // what leaving the box gives
    EXPECT_EQ(Doc()->GetShiftPercent(), 100);
    EXPECT_EQ(box->text(), QStringLiteral("100"));

    // An empty box holds no number; leaving it brings back the 100 that was in force.
    box->setText(QString());
    emit box->editingFinished();
    EXPECT_EQ(box->text(), QStringLiteral("100"));

    // Neither Enter nor a loss of focus follows, so it is the start command itself that has to
    // take the typed value.
    box->setText(QStringLiteral("33"));
    Command(ID_PLAY_START);
    EXPECT_EQ(Doc()->GetShiftPercent(), 33);
    ASSERT_TRUE(Player().IsStarted());
}

TEST_F(AppTest, ShiftIsTheResolutionTimesThePercentage) {
    struct Case {
        uint16_t resolution, percent, shift;
    };
    // A fraction of a tick is dropped: 480 x 33 / 100 is 158.4 and gives 158. For 960 at 100 % the
    // product is 96000, more than a uint16_t holds, so it has to be formed in a wider type before
    // the division.
    for (const Case c : {Case{480, 100, 480}, Case{480, 33, 158}, Case{480, 0, 0}, Case{96, 50, 48},
                         Case{960, 100, 960}}) {
        EXPECT_EQ(CPlayer::ShiftFor(c.resolution, c.percent), c.shift)
            << c.resolution << " x " << c.percent;
    }
}

TEST_F(AppTest, TheOpenDialogFiltersMidiFilesInBothCases) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch());
    // With no path to choose, the command ends without opening anything, which is why the title is
    // unchanged; the filter offered is recorded all the same. It names both spellings because file
    // names can be case-sensitive.
    App().pathToChoose.clear();
    Command(ID_FILE_OPEN);
    EXPECT_EQ(App().promptedFilter,
              QStringLiteral("Midi Files(*.mid) (*.mid *.MID);;All Files (*)"));
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Untitled - Varnel"));
}

TEST_F(AppTest, AFileOnTheCommandLineIsOpenedAtOnce) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("demo.mid - Varnel"));
    EXPECT_EQ(Doc()->GetTrackCount(), 5);
    // The song has to reach the player's output as well as the document, so the tracks are counted
    // in both.
    EXPECT_EQ(Player().Output().GetTrackCount(), 5u);
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
    EXPECT_EQ(Frame()->GetMessageText(), QStringLiteral("demo.mid: 5 tracks, 843 events"));
}

TEST_F(AppTest, AFileOnTheCommandLineThatCannotBeOpenedIsSaidAndTheWindowOpensWithoutASong) {
    AddDevices({"Out A"}, {"In A"});
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Two different failures: a path where nothing exists, and a folder, which does exist and on
    // some systems can even be opened but not read as a file.
    for (const QString& path : {QStringLiteral("/nonexistent/song.mid"), folder.path()}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(Launch(path));
        ASSERT_EQ(App().messages.size(), 1u);
        EXPECT_TRUE(App().messages[0].startsWith(QStringLiteral("Cannot open ") + path));
        ASSERT_NE(Frame(), nullptr);
        EXPECT_TRUE(Frame()->isVisible());
        EXPECT_EQ(Frame()->windowTitle(), QStringLiteral("Untitled - Varnel"));
        EXPECT_TRUE(Doc()->GetPathName().isEmpty());
        EXPECT_FALSE(IsEnabled(ID_PLAY_START));
        // A path that failed to open must not be offered again as a recent file.
        EXPECT_EQ(App().GetRecentFileList()->GetCount(), 0);
        Quit();
    }
}

// A name from another system need not be UTF-8: the file opens by the bytes
// of its name.
TEST_F(AppTest, ASongWhoseNameIsNotUtf8Opens) {
    AddDevices({"Out A"}, {"In A"});
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // None of the bytes ff, fe and e9 forms valid UTF-8 here. Each hex escape ends where the next
    // character is no hex digit, so the blank and the dot matter.
    const QByteArray name = QFile::encodeName(folder.path()) + "/\xff\xfe song\xe9.mid";
    const Bytes song = TinySong(96);
    // fopen takes the name's bytes as they are, so the file is made without passing the name
    // through a QString.
    std::FILE* file = std::fopen(name.constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(song.data(), 1, song.size(), file);
    std::fclose(file);

    ASSERT_TRUE(Launch(FileNameFromBytes(name)));
    // The message is only read when the expectation fails, and then the list is not empty, so
    // front() has something to return.
    EXPECT_TRUE(App().messages.empty()) << App().messages.front().toStdString();
    EXPECT_EQ(Doc()->GetTrackCount(), 1);
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
    // The path must turn back into the very same bytes, or the document could not be found again
    // by its name.
    EXPECT_EQ(FileNameBytes(Doc()->GetPathName()), name);
    Quit();
    std::remove(name.constData()); // Qt cannot name it to remove it
}

TEST_F(AppTest, TheRecentFileListKeepsTheNewestFourFirst) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch());
    // The files are held until the end of the test because a TempFile's file goes with it, and an
    // older entry is opened again below.
    std::vector<std::unique_ptr<TempFile>> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(std::make_unique<TempFile>(TinySong(96)));
        App().pathToChoose = PathOf(*files.back());
        Command(ID_FILE_OPEN);
    }
    CRecentFileList& recent = *App().GetRecentFileList();
    ASSERT_EQ(recent.GetCount(), 4);
    // Newest first: recent[0] is files[4] and recent[3] is files[1]; files[0] has dropped off the
    // end.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(recent[i], PathOf(*files[size_t(4 - i)]));
    CMenu file = Popup("&File");
    // The menu has 7 items with its placeholder; four entries in place of that one make 10, at
    // positions 3 to 6.
    EXPECT_EQ(file.GetMenuItemCount(), 10);
    EXPECT_EQ(file.GetMenuItemID(3), ID_FILE_MRU_FILE1);
    EXPECT_EQ(file.GetMenuItemID(6), ID_FILE_MRU_FILE4);
    EXPECT_TRUE(file.GetMenuString(3).startsWith(QStringLiteral("&1 ")));
    EXPECT_EQ(file.GetMenuState(ID_FILE_MRU_FILE1), 0u);

    // Choosing an older entry brings it to the front.
    Command(ID_FILE_MRU_FILE1 + 2);
    EXPECT_EQ(Doc()->GetPathName(), PathOf(*files[2]));
    EXPECT_EQ(recent[0], PathOf(*files[2]));

    // Kept in the settings for the next start.
    Quit();
    ASSERT_TRUE(Launch());
    EXPECT_EQ(App().GetRecentFileList()->GetCount(), 4);
    EXPECT_EQ((*App().GetRecentFileList())[0], PathOf(*files[2]));
}

TEST_F(AppTest, AMissingRecentFileIsReportedAndLeavesTheList) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    QString gone;
    {
        const TempFile file(TinySong(96));
        gone = PathOf(file);
        App().pathToChoose = gone;
        Command(ID_FILE_OPEN);
    }
    ASSERT_EQ((*App().GetRecentFileList())[0], gone);
    // Opening an entry moves it to the front, so the same item means another file the second time:
    // the list goes from gone, demo to demo, gone.
    Command(ID_FILE_MRU_FILE1 + 1); // the demo song again
    Command(ID_FILE_MRU_FILE1 + 1); // the file that is gone
    ASSERT_EQ(App().messages.size(), 1u);
    EXPECT_TRUE(App().messages[0].contains(gone));
    EXPECT_EQ(App().GetRecentFileList()->GetCount(), 1);
    EXPECT_EQ(Doc()->GetTrackCount(), 5); // the document kept its song
    // One entry is left, in the placeholder's position, so the menu is back to 7 items.
    EXPECT_EQ(Popup("&File").GetMenuItemCount(), 7);
}

TEST_F(AppTest, ReopeningTheCurrentFileDoesNotLoadItAgain) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    // A reload would build new tracks, so the same pointer afterwards, together with the player
    // still running, shows that the song was left alone.
    CSongTrack* first = Doc()->GetTrack(0);
    Command(ID_PLAY_START);
    ASSERT_TRUE(Player().IsStarted());
    Command(ID_FILE_MRU_FILE1);
    EXPECT_EQ(Doc()->GetTrack(0), first);
    EXPECT_TRUE(Player().IsStarted());
}

// Settings of the old name are taken over once; only the new file is written.
TEST_F(AppTest, TheOldSettingsAreReadOnceAndOnlyTheNewFileIsWritten) {
    AddDevices({"Out A"}, {"In A"});
    {
        // Kept in a block of its own: the destructor writes the values out, so they are on disk
        // before the application starts.
        QSettings old(kOldRegistryKey, kAppTitle);
        old.setValue("Recent File List/File1", DemoSong());
        old.setValue("Solo Channels/Right Hand", 4);
    }
    ASSERT_TRUE(Launch());
    EXPECT_TRUE(QSettings().fileName().endsWith("/Varnel/Varnel.conf")) << qPrintable(QSettings().fileName());
    ASSERT_EQ(App().GetRecentFileList()->GetCount(), 1);
    EXPECT_EQ((*App().GetRecentFileList())[0], DemoSong());
    EXPECT_EQ(Player().RightChannel(), 4);
    Command(ID_FILE_MRU_FILE1);
    Quit();
    // The old file as it was; a change to it later is not read again.
    QSettings old(kOldRegistryKey, kAppTitle);
    // Still just the two keys set above: the run added nothing to the old file and removed nothing
    // from it.
    EXPECT_EQ(old.allKeys().size(), 2);
    old.setValue("Solo Channels/Right Hand", 7);
    // This object stays alive during the next launch, so the 7 has to be written out explicitly
    // for the application to be able to see it.
    old.sync();
    ASSERT_TRUE(Launch());
    EXPECT_EQ(Player().RightChannel(), 4);
    EXPECT_EQ(QSettings().value("Solo Channels/Right Hand").toInt(), 4);
}

// To a screen reader the time shift is one spin box named by its label, with
// the shift as its value and 0 to 100 as its range; the arrows are part of it.
TEST_F(AppTest, AssistiveTechnologyFindsTheTimeShiftAsANamedSpinBox) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    ASSERT_EQ(CSpinButtonCtrl::OfBuddy(ShiftBox(View())), Spin(View()));
    QAccessibleInterface* shift = QAccessible::queryAccessibleInterface(ShiftBox(View()));
    ASSERT_NE(shift, nullptr);
    EXPECT_EQ(shift->role(), QAccessible::SpinBox);
    EXPECT_EQ(shift->text(QAccessible::Name),
              QStringLiteral("Allowed time shift for solo notes (% of quarter note)"));
    EXPECT_EQ(shift->text(QAccessible::Value), QStringLiteral("100"));
    QAccessibleValueInterface* value = shift->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->minimumStepSize().toInt(), 1);
    // Goes through the accessibility interface as a screen reader would; the document and the box
    // must both follow, not just the value reported back.
    value->setCurrentValue(40);
    EXPECT_EQ(Doc()->GetShiftPercent(), 40) << "a value set by the reader is the performer's";
    EXPECT_EQ(ShiftBox(View())->text(), QStringLiteral("40"));
    EXPECT_EQ(value->currentValue().toInt(), 40);

    // Every control the reader reaches has a name; the arrows are none.
    QAccessibleInterface* form = QAccessible::queryAccessibleInterface(View());
    ASSERT_NE(form, nullptr);
    int spinBoxes = 0;
    for (int i = 0; i < form->childCount(); ++i) {
        QAccessibleInterface* control = form->child(i);
        // A child may have no interface, and hidden controls are not reached by the reader, so
        // neither needs a name.
        if (!control || control->state().invisible) continue;
        EXPECT_FALSE(control->text(QAccessible::Name).isEmpty())
            << "role " << int(control->role()) << " has no name";
        EXPECT_NE(control->role(), QAccessible::Button);
        if (control->role() == QAccessible::SpinBox) ++spinBoxes;
    }
    EXPECT_EQ(spinBoxes, 1);
    // The arrows are not offered as parts of the spin control either, so the edit box is the one
    // place where the shift is found.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(Spin(View()))->childCount(), 0);
}

// Tab goes through a dialog's controls in their order, each named.
TEST_F(AppTest, TabReachesEveryControlOfTheSoloChannelsDialogInOrder) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    CSoloChannelsDlg dialog(Frame(), {1, 2}, Doc()->GetChannels());
    ASSERT_TRUE(dialog.CreateControls());
    // Runs parallel to the names below: entry i of the one belongs to entry i of the other.
    const std::vector<int> order = {IDC_RIGHT_CHANNEL, IDC_LEFT_CHANNEL, IDOK, IDCANCEL};
    // A list is named by the text that labels it, its name being its choice.
    const QStringList names = {"Right hand:", "Left hand:", "OK", "Cancel"};
    QWidget* at = dialog.GetDlgItem(order[0]);
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(at, dialog.GetDlgItem(order[i])) << i;
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(at);
        // For the two lists the relation leads to the text beside them; the buttons have no such
        // label and give their own name.
        const auto labels = control->relations(QAccessible::Label);
        const QString name = labels.isEmpty() ? control->text(QAccessible::Name)
                                              : labels.first().first->text(QAccessible::Name);
        EXPECT_EQ(name, names[qsizetype(i)]);
        // The focus chain links all the widgets of the window in a ring, including those Tab
        // passes over, so the walk moves on at least once and then until a widget accepts Tab.
        // After Cancel it arrives at the right hand's list again.
        do {
            at = at->nextInFocusChain();
        } while (!(at->focusPolicy() & Qt::TabFocus));
    }
    EXPECT_EQ(at, dialog.GetDlgItem(order[0])) << "Tab comes back to the first";
}
