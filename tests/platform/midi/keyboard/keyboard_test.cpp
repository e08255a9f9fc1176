/*
 * Plays the computer keyboard as a MIDI input: key presses and releases go in through the keyboard
 * functions, and note messages come out at the callback log. The fixture opens and starts the
 * keyboard as device 0, which the key functions need before they take a key. Their return value
 * tells whether the key was taken or is left to the window, and it is tested apart from whether a
 * message was sent. Which keys are down is remembered between calls, so a release, a repeat or a
 * loss of focus is judged against earlier presses.
 */
#include "../callback_log.h"
#include "platform/midi/computer_keyboard.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/virtual_midi.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace platform;
namespace ck = platform::computer_keyboard;
namespace vm = platform::virtual_midi;
using varnel_test::CallbackLog;

// Builds a key known by its character alone; scan code 0 leaves the choice to the character.
ck::Key character(char32_t c) {
    return {0, c};
}

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With no other backend enabled the keyboard is input 0, the number used throughout these
        // tests.
        midi_registry::enableOnly({"keyboard"});
        ASSERT_EQ(midiInOpen(&handle, 0, &CallbackLog::onInput, log.instance()), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    }

    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
        }
        vm::waitIdle();
    }

    // The short messages delivered so far, in order.
    std::vector<uint32_t> delivered() {
        // Waits first, so that notices still under way are counted. The result covers the whole
        // time since the open, not just what came after the last call.
        vm::waitIdle();
        std::vector<uint32_t> messages;
        for (const auto& notice : log.notices()) {
            if (notice.message == MIM_DATA) messages.push_back(uint32_t(notice.param1));
        }
        return messages;
    }

    // Packs status, note and velocity from the low byte up: noteOn(60) is 0x5A3C90 and noteOff(60)
    // is 0x403C80.
    static uint32_t noteOn(uint32_t note, uint32_t velocity = 90) {
        return 0x90 | note << 8 | velocity << 16;
    }
    static uint32_t noteOff(uint32_t note) { return 0x80 | note << 8 | 64 << 16; }

    CallbackLog log;
    HMIDIIN handle = nullptr;
};

TEST_F(KeyboardTest, IsTheLastInputAheadOfTestDevices) {
    vm::removeAll();
    // The keyboard and the synthesizer come before the virtual devices although "virtual" is named
    // first here. The handle opened by the fixture stays open while the list changes.
    midi_registry::enableOnly({"virtual", "keyboard", "synth"});
    vm::createInput("Test keys");
    vm::createOutput("Test synth");
    MIDIINCAPS in{};
    ASSERT_EQ(midiInGetNumDevs(), 2u);
    ASSERT_EQ(midiInGetDevCapsA(0, &in), MMSYSERR_NOERROR);
    EXPECT_STREQ(in.productName, "Computer Keyboard");
    MIDIOUTCAPS out{};
    ASSERT_EQ(midiOutGetNumDevs(), 2u);
    ASSERT_EQ(midiOutGetDevCapsA(0, &out), MMSYSERR_NOERROR);
    EXPECT_STREQ(out.productName, "Built-in Synthesizer");
    vm::removeAll();
}

// The home row's right half and the row above it play the right hand (60 and
// up), A S D F G and the row above them the left; a scan code names the key
// where it lies, whatever character the layout puts there.
TEST_F(KeyboardTest, RowsSplitAroundMiddleC) {
    struct Case {
        ck::Key key;
        bool right;
    };
    // The last entry shows the scan code winning: 'Z' by itself is not a playing key, yet with
    // scan code 29 it plays the right hand.
    const Case cases[] = {
        {character('H'), true},  {character('j'), true},  {character(';'), true},
        {character('\''), true}, {character('Y'), true},  {character(']'), true},
        {character('A'), false}, {character('g'), false}, {character('Q'), false},
        {character('T'), false}, {{43, 0}, true},         {{38, 'Q'}, false},
        {{29, 'Z'}, true}, // the key right of T on a German keyboard, where Y is on a US one
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ck::keyPressed(c.key, 0, false));
        ASSERT_TRUE(ck::keyReleased(c.key, false));
        const auto messages = delivered();
        ASSERT_EQ(messages.size() % 2, 0u);
        // Messages add up over the loop, so the newest press and release are the last two.
        const uint32_t on = messages[messages.size() - 2];
        const uint32_t note = on >> 8 & 0x7F;
        // The note is read from the message and put back into the expected value, so this checks
        // status and velocity; the pitch is only held to its side of 60.
        EXPECT_EQ(on, noteOn(note)) << char(c.key.character) << c.key.scanCode;
        EXPECT_EQ(messages.back(), noteOff(note));
        EXPECT_EQ(note >= 60, c.right) << char(c.key.character) << " " << c.key.scanCode;
    }
}

TEST_F(KeyboardTest, ShiftAccentsAndEitherFormOfAKeyReleasesIt) {
    ASSERT_TRUE(ck::keyPressed(character(';'), ck::kShift, false));
    ASSERT_TRUE(ck::keyPressed(character('a'), 0, false));
    // Shift turned ';' into ':' before the release, and 'a' into 'A'.
    ASSERT_TRUE(ck::keyReleased(character(':'), false));
    // A release has to find the key that was pressed, not the character it now gives. Otherwise
    // ':' would match nothing and the note would hang.
    ASSERT_TRUE(ck::keyReleased(character('A'), false));
    const auto messages = delivered();
    ASSERT_EQ(messages.size(), 4u);
    const uint32_t right = messages[0] >> 8 & 0x7F;
    const uint32_t left = messages[1] >> 8 & 0x7F;
    // Shift raises the velocity from 90 to 120 for the key it was held with; the next key is back
    // at 90.
    EXPECT_EQ(messages, (std::vector<uint32_t>{noteOn(right, 120), noteOn(left, 90), noteOff(right),
                                               noteOff(left)}));
}

TEST_F(KeyboardTest, AutoRepeatAndASecondPressSendNothing) {
    const ck::Key k = character('K');
    EXPECT_TRUE(ck::keyPressed(k, 0, false));
    // X11 repeats a held key as release and press pairs, both marked.
    for (int n = 0; n < 3; ++n) {
        // Repeats are still reported as taken, so the window does not act on them, though they
        // send nothing.
        EXPECT_TRUE(ck::keyReleased(k, true));
        EXPECT_TRUE(ck::keyPressed(k, 0, true));
    }
    // An unmarked press of a key already down does not strike the note again, not even with Shift,
    // and the second release below finds nothing to end.
    EXPECT_TRUE(ck::keyPressed(k, ck::kShift, false));
    EXPECT_TRUE(ck::keyReleased(k, false));
    EXPECT_TRUE(ck::keyReleased(k, false));
    const auto messages = delivered();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], noteOff(messages[0] >> 8 & 0x7F));
}

TEST_F(KeyboardTest, FocusLossReleasesEveryKeyDownInOrder) {
    for (char32_t c : {U'H', U'D', U'U'}) ASSERT_TRUE(ck::keyPressed(character(c), 0, false));
    ASSERT_TRUE(ck::keyReleased(character('D'), false));
    ck::releaseAll();
    ck::releaseAll();
    // The window gets the releases after it lost the focus: nothing more.
    EXPECT_TRUE(ck::keyReleased(character('H'), false));
    // Three note-ons, then the release of D, then H and U released by releaseAll in the order they
    // were pressed. D is not released twice, and the second releaseAll adds nothing.
    const auto messages = delivered();
    ASSERT_EQ(messages.size(), 6u);
    auto note = [&](size_t n) { return messages[n] >> 8 & 0x7F; };
    EXPECT_EQ(messages[3], noteOff(note(1)));
    EXPECT_EQ(messages[4], noteOff(note(0)));
    EXPECT_EQ(messages[5], noteOff(note(2)));
}

TEST_F(KeyboardTest, ShortcutsAndOtherKeysStayWithTheWindow) {
    // O, F and P are playing keys, but with Ctrl, Alt or Meta they are refused so that the window
    // can use them as shortcuts. Meta wins even when Shift, which alone is accepted, is held too.
    EXPECT_FALSE(ck::keyPressed(character('O'), ck::kControl, false));
    EXPECT_FALSE(ck::keyPressed(character('F'), ck::kAlt, false));
    EXPECT_FALSE(ck::keyPressed(character('P'), ck::kMeta | ck::kShift, false));
    EXPECT_FALSE(ck::keyPressed(character('5'), 0, false));
    EXPECT_FALSE(ck::keyPressed(character('Z'), 0, false));
    // 'Y' alone would play; the scan code overrules it and the key is refused.
    EXPECT_FALSE(ck::keyPressed({52, 'Y'}, 0, false)); // Z's place on a German keyboard
    EXPECT_TRUE(delivered().empty());

    // A key down before Ctrl still ends its note.
    ASSERT_TRUE(ck::keyPressed(character('O'), 0, false));
    EXPECT_TRUE(ck::keyReleased(character('O'), false));
    EXPECT_EQ(delivered().size(), 2u);
}

TEST_F(KeyboardTest, ClosedDeviceTakesNoKeysAndForgetsThoseDown) {
    ASSERT_TRUE(ck::keyPressed(character('L'), 0, false));
    ASSERT_EQ(delivered().size(), 1u);
    ASSERT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
    handle = nullptr;
    EXPECT_FALSE(ck::keyPressed(character('J'), 0, false));
    // L was still down at the close, but that was forgotten with it, so the release is not taken.
    // The log below shows a single MIM_DATA: closing sends no note-off.
    EXPECT_FALSE(ck::keyReleased(character('L'), false));
    ck::releaseAll();
    vm::waitIdle();
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MIM_OPEN, MIM_DATA, MIM_CLOSE}));

    HMIDIIN second = nullptr;
    CallbackLog again;
    ASSERT_EQ(midiInOpen(&second, 0, &CallbackLog::onInput, again.instance()), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(second), MMSYSERR_NOERROR);
    EXPECT_TRUE(ck::keyPressed(character('L'), 0, false)); // not down any more: plays
    vm::waitIdle();
    EXPECT_EQ(midiInClose(second), MMSYSERR_NOERROR);
    // The second log is local to this test, so the close notice must reach it before the test
    // ends.
    vm::waitIdle();
    EXPECT_EQ(again.messages(), (std::vector<uint32_t>{MIM_OPEN, MIM_DATA, MIM_CLOSE}));
}

TEST_F(KeyboardTest, OneOpenAtATime) {
    HMIDIIN second = nullptr;
    EXPECT_EQ(midiInOpen(&second, 0, nullptr, 0), MMSYSERR_ALLOCATED);
    // The reason for a failed open is kept per device number and can be read after the call.
    EXPECT_EQ(midiInGetOpenFailure(0),
              "The MIDI input \"Computer Keyboard\" could not be opened: it is in use or gone");
}

TEST(KeyboardMappingTest, NamesEveryKeyByHand) {
    EXPECT_EQ(ck::mappingText(), "Keys: right hand H J K L ; ' Y U I O P [ ], left hand A S D F G "
                                 "Q W E R T, Shift for accents");
}

} // namespace
