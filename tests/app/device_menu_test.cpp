/*
 * Runs the window against virtual MIDI devices and checks what its two device menus show, what a
 * choice from them opens and closes, and what it does to a song being played. A test adds its
 * devices before it launches the window, then acts through menu items or command numbers and
 * compares the check marks with the player's ports. Input items are numbered from 102 and output
 * items from 201, with the mapper after the last output, so the mapper is 203 with two outputs and
 * 202 with one.
 */
#include "app/command_line.h"
#include "app/resources.h"
#include "app/start_settings.h"
#include "app_fixture.h"
#include "midi/in/in_port.h"
#include "midi/sync/sync_clock.h"
#include "platform/framework/spin_button_ctrl.h"
#include "platform/midi/midi_service.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using namespace framework;
using namespace platform;

namespace {

bool Checked(const CMenu& popup, UINT id) {
    return popup.GetMenuState(id) & MF_CHECKED;
}

// What the user does: the item's action in its popup.
void Choose(const CMenu& popup, UINT id) {
    // A number that no item carries triggers nothing and reports nothing, so a wrong number shows
    // up in the checks that follow.
    for (QAction* item : popup.GetSafeHmenu()->actions()) {
        if (CommandIdOf(item) == id) item->trigger();
    }
}

constexpr uint32_t kMidiStop = 0xFC;

} // namespace

TEST_F(AppTest, DeviceMenusListTheDevicesWithTheMapperLastAndCheckDeviceZero) {
    AddDevices({"Out A", "Out B"}, {"In A", "In B"});
    ASSERT_TRUE(Launch());
    EXPECT_EQ(ItemTexts("&Input Device"),
              (QStringList{"In A", "In B", "", "Keys From &Any Channel"}));
    EXPECT_EQ(ItemTexts("&Output Device"), (QStringList{"Out A", "Out B", "Default Output"}));
    const CMenu input = Popup("&Input Device");
    const CMenu output = Popup("&Output Device");
    EXPECT_EQ(input.GetMenuItemID(0), 102u);
    EXPECT_EQ(input.GetMenuItemID(1), 103u);
    EXPECT_EQ(output.GetMenuItemID(0), 201u);
    EXPECT_EQ(output.GetMenuItemID(2), 203u);
    EXPECT_EQ(View()->OutputMenu().GetMapperCommand(), 203);
    EXPECT_TRUE(Checked(input, 102));
    EXPECT_FALSE(Checked(input, 103));
    EXPECT_TRUE(Checked(output, 201));
    EXPECT_FALSE(Checked(output, 202) || Checked(output, 203));
    EXPECT_EQ(Player().Input().GetDeviceNumber(), inputs_[0]);
    // Opened dropping timing clocks.
    EXPECT_TRUE(InPortGetFilter(Player().Input().GetPort()) & CPlayer::kDropTimingClock);
}

TEST_F(AppTest, TheCommandLinesDevicesPeriodAndShiftAreWhatTheWindowStartsWith) {
    AddDevices({"Out A", "Out B"}, {"In A", "In B"});
    QString error;
    // The two devices are given in two ways: "in b" finds In B in spite of the case, and 1 counts
    // from zero and so means Out B, item 202.
    const auto commandLine = ParseCommandLine(
        {"--input", "in b", "--output", "1", "--period", "3", "--shift", "40"}, error);
    ASSERT_TRUE(commandLine);
    const auto settings = WindowStartSettings(*commandLine, error);
    ASSERT_TRUE(settings) << error.toStdString();
    ASSERT_TRUE(Launch({}, *settings));
    const CMenu input = Popup("&Input Device");
    const CMenu output = Popup("&Output Device");
    EXPECT_FALSE(Checked(input, 102));
    EXPECT_TRUE(Checked(input, 103));
    EXPECT_FALSE(Checked(output, 201));
    EXPECT_TRUE(Checked(output, 202));
    EXPECT_EQ(Player().Input().GetDeviceNumber(), inputs_[1]);
    EXPECT_EQ(MidiRecordOf<SyncClock>(Frame()->GetClock().GetClock())->period, 3);
    EXPECT_EQ(static_cast<CSpinButtonCtrl*>(View()->GetDlgItem(IDC_SHIFT_SPIN))->GetPos(), 40);
    EXPECT_EQ(Doc()->GetShiftPercent(), 40);
}

TEST_F(AppTest, ChoosingTheOtherDevicesMovesTheCheckAndReopens) {
    AddDevices({"Out A", "Out B"}, {"In A", "In B"});
    ASSERT_TRUE(Launch());
    const CMenu input = Popup("&Input Device");
    const CMenu output = Popup("&Output Device");
    Choose(input, 103);
    Settle();
    EXPECT_FALSE(Checked(input, 102));
    EXPECT_TRUE(Checked(input, 103));
    EXPECT_EQ(Player().Input().GetDeviceNumber(), inputs_[1]);
    EXPECT_TRUE(Player().Input().IsStarted());

    Choose(output, 202);
    Settle();
    EXPECT_TRUE(Checked(output, 202));
    EXPECT_FALSE(Checked(output, 201));
    Choose(output, 203); // the mapper: the first output
    Settle();
    EXPECT_TRUE(Checked(output, 203));
    EXPECT_FALSE(Checked(output, 202));
    EXPECT_TRUE(Player().Output().IsOpen());

    // The checked item chosen again stays checked.
    Choose(output, 203);
    // Triggering a checkable QAction turns its mark over, so a second choice of the same item must
    // not leave it unchecked.
    Choose(input, 103);
    Settle();
    EXPECT_TRUE(Checked(output, 203));
    EXPECT_TRUE(Checked(input, 103));
}

TEST_F(AppTest, ADeviceThatFailsToOpenUnchecksTheOutputButNotTheInput) {
    AddDevices({"Out A", "Out B"}, {"In A", "In B"});
    ASSERT_TRUE(Launch());
    // Held by another program.
    HMIDIOUT heldOut = nullptr;
    HMIDIIN heldIn = nullptr;
    auto ignoreOut = [](HMIDIOUT, uint32_t, uintptr_t, uintptr_t, uintptr_t) {};
    auto ignoreIn = [](HMIDIIN, uint32_t, uintptr_t, uintptr_t, uintptr_t) {};
    // Opened here first, the second devices are busy when the window tries them.
    ASSERT_EQ(midiOutOpen(&heldOut, outputs_[1], ignoreOut, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInOpen(&heldIn, inputs_[1], ignoreIn, 0), MMSYSERR_NOERROR);

    const CMenu input = Popup("&Input Device");
    const CMenu output = Popup("&Output Device");
    Choose(output, 202);
    Choose(input, 103);
    Settle();
    // The old output is not kept: no item is checked and nothing is open. The input's mark moves
    // to the chosen item even though its port is 0.
    EXPECT_FALSE(Checked(output, 201) || Checked(output, 202) || Checked(output, 203));
    EXPECT_FALSE(Player().Output().IsOpen());
    EXPECT_TRUE(Checked(input, 103));
    EXPECT_FALSE(Checked(input, 102));
    EXPECT_EQ(Player().Input().GetPort(), 0u);
    // In the device's own words, each device's line.
    const QStringList lines = Frame()->GetMessageText().split('\n');
    // Both choices were made before the one Settle, and the later failure must not replace the
    // earlier line.
    ASSERT_EQ(lines.size(), 2) << qPrintable(Frame()->GetMessageText());
    EXPECT_EQ(lines[0],
              QStringLiteral("The MIDI output \"Out B\" could not be opened: it is in use or gone"));
    EXPECT_TRUE(lines[1].contains("\"In B\"")) << qPrintable(lines[1]);

    (void)midiOutClose(heldOut);
    (void)midiInClose(heldIn);
    Settle();
}

TEST_F(AppTest, ACommandNumberBelowTheItemCountSelectsThatDevice) {
    AddDevices({"Out A", "Out B"}, {"In A", "In B"});
    ASSERT_TRUE(Launch());
    // The number is a position here, counted from zero, and both menus answer to it: 1 is In B,
    // item 103, and Out B, item 202.
    Command(1);
    EXPECT_TRUE(Checked(Popup("&Input Device"), 103));
    EXPECT_TRUE(Checked(Popup("&Output Device"), 202));
    EXPECT_EQ(Player().Input().GetDeviceNumber(), inputs_[1]);
}

TEST_F(AppTest, WithOneDeviceCommandOneAndTheNumberAfterTheItemsAreNotTheMenus) {
    AddDevices({"Out A"}, {"In A"});
    ASSERT_TRUE(Launch());
    const MidiHandle port = Player().Input().GetPort();
    // With one input its only position is 0 and its only item number 102, so 1 and 103 both lie
    // just past the end. The unchanged port handle shows that the input was not opened again.
    for (const UINT n : {1u, 103u}) {
        Command(n);
        EXPECT_TRUE(Checked(Popup("&Input Device"), 102)) << n;
        EXPECT_EQ(Player().Input().GetPort(), port) << n; // not reopened
    }
    // The output has the device and the mapper: 1 is the mapper's position.
    Command(1);
    EXPECT_TRUE(Checked(Popup("&Output Device"), 202));
}

TEST_F(AppTest, EnablingQueriesAndMenuOpeningsOpenNoDevice) {
    AddDevices({"Out A", "Out B"}, {"In A", "In B"});
    ASSERT_TRUE(Launch());
    const MidiHandle input = Player().Input().GetPort();
    const MidiHandle output = Player().Output().GetPort();
    // Two positions and two item numbers, each sent as a request to update the item's state and as
    // a question whether a handler exists. Neither may run the handler, which would open a device.
    for (const UINT id : {0u, 1u, 103u, 202u}) {
        CCmdUI state(id);
        (void)Frame()->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state);
        (void)Frame()->OnCmdMsg(id, CN_HANDLER_PROBE, nullptr);
    }
    // Emitted by hand, this is the signal a menu gives when it is about to open, without any popup
    // on the screen.
    for (QAction* item : Frame()->menuBar()->actions()) emit item->menu()->aboutToShow();
    Settle();
    EXPECT_EQ(Player().Input().GetPort(), input);
    EXPECT_EQ(Player().Output().GetPort(), output);
    EXPECT_TRUE(Checked(Popup("&Input Device"), 102));
    // Automatic disabling is off: device items stay enabled.
    EXPECT_EQ(Popup("&Output Device").GetMenuState(202) & MF_GRAYED, 0u);
}

TEST_F(AppTest, NoDevicesLeaveEmptyPopupsAndStartSaysWhichIsMissing) {
    AddDevices({}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    // With no output there is no mapper entry either. Start stays enabled all the same and answers
    // with a message instead of starting.
    EXPECT_TRUE(ItemTexts("&Output Device").isEmpty());
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
    Command(ID_PLAY_START);
    EXPECT_FALSE(Player().IsStarted());
    EXPECT_EQ(Frame()->GetMessageText(),
              QStringLiteral("No output device is open: choose one in the Output Device menu"));
}

TEST_F(AppTest, StartWithoutAnInputSaysSo) {
    AddDevices({"Out A"}, {});
    ASSERT_TRUE(Launch(DemoSong()));
    Command(ID_PLAY_START);
    EXPECT_FALSE(Player().IsStarted());
    EXPECT_EQ(Frame()->GetMessageText(),
              QStringLiteral("No input device is open: choose one in the Input Device menu"));
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
}

TEST_F(AppTest, ChoosingAnOutputWhilePlayingStopsTheClockFirst) {
    AddDevices({"Out A", "Out B"}, {"In A"});
    ASSERT_TRUE(Launch(DemoSong()));
    Command(ID_PLAY_START);
    Step(300);
    ASSERT_TRUE(Player().IsStarted());
    (void)virtual_midi::takeReceived(outputs_[0]);
    Choose(Popup("&Output Device"), 202);
    Settle();
    // Read before the next Start, these are the last messages of the old device: 0x7BB0 is
    // controller 123 on channel 1, packed with the status in the low byte.
    const auto old = virtual_midi::takeReceived(outputs_[0]);
    EXPECT_TRUE(Contains(old, kMidiStop));
    EXPECT_TRUE(Contains(old, 0x7BB0)); // every channel's notes off
    EXPECT_FALSE(Player().IsStarted());
    EXPECT_TRUE(IsEnabled(ID_PLAY_START));
    // Nothing of the old performance reaches the new device, and the next
    // Start plays from the beginning there, channels 1 and 2 held back.
    Step(20);
    EXPECT_TRUE(virtual_midi::takeReceived(outputs_[1]).empty());
    Command(ID_PLAY_START);
    Step(200);
    for (const NoteOn& note : NoteOns(virtual_midi::takeReceived(outputs_[1]))) {
        // The low four bits count channels from zero, so more than 1 means channel 3 or above; the
        // parts of the two hands are to wait for keys.
        EXPECT_GT(note.status & 0x0F, 1) << "channel " << (note.status & 0x0F) + 1;
    }
}

TEST_F(AppTest, ChoosingAnInputWhilePlayingHandsTheEngineTheNewKeyboard) {
    AddDevices({"Out A"}, {"In A", "In B"});
    ASSERT_TRUE(Launch(DemoSong()));
    Command(ID_PLAY_START);
    Step(50);
    Choose(Popup("&Input Device"), 103);
    Settle();
    // Unlike a change of output, a change of input leaves the song running.
    ASSERT_TRUE(Player().IsStarted());
    (void)virtual_midi::takeReceived(outputs_[0]);
    // A key on the new keyboard plays the next right-hand note at its velocity.
    ASSERT_TRUE(virtual_midi::deliverShort(inputs_[1], 0x457090, 500));
    Step(2);
    bool heard = false;
    for (const NoteOn& note : NoteOns(virtual_midi::takeReceived(outputs_[0]))) {
        // The key sent was note 0x70 at velocity 0x45, which is 69. The note is not compared,
        // since the pitch comes from the song; the velocity is what the key hands over.
        heard |= note.status == 0x90 && note.velocity == 0x45;
    }
    EXPECT_TRUE(heard);
    // The old keyboard plays nothing.
    EXPECT_FALSE(virtual_midi::deliverShort(inputs_[0], 0x457090, 600));
}
