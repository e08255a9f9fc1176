/*
 * Plays keys, pedals, bends and pressure into the solo engine and compares the messages that reach
 * the virtual output, with the step at which they arrived. The table cases run a whole song
 * through Play, which queues a key just before the step that reaches it. The tests after the table
 * step the engine by hand, because they look at its state between steps or reset the port or
 * switch its input halfway.
 */
#include "solo_engine_fixture.h"

using namespace solo_fixture;

namespace {

struct ControlCase {
    const char* name;
    // Hands are numbered from 1, so 4 comes out as status 0xB3; kSoloNoChannel leaves a hand
    // without a channel.
    uint16_t right;
    uint16_t left;
    // Unlike the hands, this counts from 0: the value 2 listens to status 0x92. kSoloAnyChannel
    // takes keys from every channel.
    uint8_t keysChannel;
    std::vector<SongNote> song;
    std::vector<Key> keys;
    Lines expected;
};

// googletest finds this overload by argument-dependent lookup and prints the case's name in place
// of its raw bytes.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

class SoloControls : public testing::TestWithParam<ControlCase> {};

TEST_P(SoloControls, ReachTheHandsTheyBelongTo) {
    const ControlCase& c = GetParam();
    SoloEngine engine(480, c.right, c.left);
    // Has to follow the engine's constructor, which runs SoloSetup and so creates the state this
    // setting belongs to.
    SoloSetKeysChannel(MidiHandleOf(&engine.out()), c.keysChannel);
    EXPECT_EQ(engine.Play(c.song, c.keys), c.expected);
}

// With the engine's shift of 480, a key at 950 sounds this note early. Once the key's release has
// sent the note-off, the song's own one at 1440 sends nothing more.
const std::vector<SongNote> kRightNote = {{960, On(0x90, 64, 100)}, {1440, On(0x80, 64, 0)}};

// Notes come from the song but velocities from the keys, so key 60 at velocity 80 sounds note 64
// as "90 40 50". A key picks the last hand even when it sounds nothing: in the modulation case the
// song is empty, yet key 48 sends the wheel to the left hand. Where a key is never released, the
// note stops a shift after its written end, at 1200 + 480 = 1680.
const ControlCase kControlCases[] = {
    {"PedalsReachBothHandsAtOnce",
     1,
     2,
     0,
     kRightNote,
     {{900, On(0xB0, 64, 127)},
      {910, On(0xB0, 66, 100)},
      {920, On(0xB0, 67, 90)},
      {950, On(0x90, 60, 80)},
      {1000, On(0x80, 60, 0)},
      {1100, On(0xB0, 64, 0)}},
     {"900 b0 40 7f", "900 b1 40 7f", "910 b0 42 64", "910 b1 42 64", "920 b0 43 5a",
      "920 b1 43 5a", "950 90 40 50", "1000 80 40 00", "1100 b0 40 00", "1100 b1 40 00"}},
    {"PedalGoesOnceWhenBothHandsShareAChannelAndNowhereForAHandWithNone",
     4,
     kSoloNoChannel,
     0,
     {},
     {{100, On(0xB0, 64, 127)}, {110, On(0xB0, 64, 0)}},
     {"100 b3 40 7f", "110 b3 40 00"}},
    {"BendGoesToTheLastHandAndComesBackToTheHandItBent",
     1,
     2,
     0,
     {{960, On(0x91, 40, 100)},
      {990, On(0x90, 72, 100)},
      {1200, On(0x81, 40, 0)},
      {1200, On(0x80, 72, 0)}},
     {{950, On(0x90, 48, 70)},
      {960, On(0xE0, 0x00, 0x50)},
      {990, On(0x90, 72, 60)},
      {1000, On(0xE0, 0x00, 0x40)},
      {1010, On(0xE0, 0x00, 0x30)},
      {1020, On(0xE0, 0x00, 0x40)}},
     // The wheel's return to the centre goes to the bass it bent; the next
     // bend, after the melody's key, to the melody.
     {"950 91 28 46", "960 e1 00 50", "990 90 48 3c", "1000 e1 00 40", "1010 e0 00 30",
      "1020 e0 00 40", "1680 80 48 00", "1680 81 28 00"}},
    {"ModulationAndPressureFollowTheLastHandChannelModeAndProgramsDoNot",
     1,
     2,
     0,
     {},
     {{950, On(0x90, 48, 70)},
      {960, On(0xB0, 1, 64)},
      {970, On(0xD0, 32, 0)},
      {980, On(0xB0, 123, 0)},
      {985, On(0xC0, 5, 0)},
      {990, On(0xB0, 1, 0)},
      {1000, On(0xD0, 0, 0)}},
     {"960 b1 01 40", "970 d1 20 00", "990 b1 01 00", "1000 d1 00 00"}},
    {"PolyPressureBearsOnTheNotesItsKeySounded",
     1,
     2,
     0,
     {{960, On(0x90, 64, 100)},
      {960, On(0x90, 67, 100)},
      {1200, On(0x80, 64, 0)},
      {1200, On(0x80, 67, 0)}},
     {{950, On(0x90, 60, 50)},
      {960, On(0xA0, 60, 48)},
      {970, On(0xA0, 61, 48)},
      {1000, On(0x80, 60, 0)},
      {1010, On(0xA0, 60, 20)}},
     {"950 90 40 32", "950 90 43 32", "960 a0 40 30", "960 a0 43 30", "1000 80 40 00",
      "1000 80 43 00"}},
    {"KeysFromTheirOwnChannelOnly",
     1,
     2,
     2,
     kRightNote,
     {{900, On(0x90, 61, 80)},
      {950, On(0x92, 60, 80)},
      {960, On(0xB0, 64, 127)},
      {1000, On(0x82, 60, 0)}},
     {"950 90 40 50", "1000 80 40 00"}},
    {"KeysFromAnyChannel",
     1,
     2,
     kSoloAnyChannel,
     {{960, On(0x90, 64, 100)},
      {970, On(0x90, 65, 100)},
      {1440, On(0x80, 64, 0)},
      {1440, On(0x80, 65, 0)}},
     {{950, On(0x95, 60, 80)},
      {960, On(0x9F, 61, 81)},
      {1000, On(0x85, 60, 0)},
      {1000, On(0x8F, 61, 0)}},
     {"950 90 40 50", "960 90 41 51", "1000 80 40 00", "1000 80 41 00"}},
};

// googletest accepts only letters, digits and underscores in these names and needs them to be
// unique, so a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, SoloControls, testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoloKeysChannel, ANoteOnAnotherChannelIsToldOnce) {
    SoloEngine engine(480);
    const MidiHandle out = MidiHandleOf(&engine.out());
    EXPECT_EQ(SoloTakeStrayChannel(out), 0);
    // A release or a controller on another channel is no sign of a keyboard there.
    engine.Press(On(0x82, 60, 0));
    engine.Press(On(0xB3, 64, 127));
    engine.StepTo(10);
    EXPECT_EQ(SoloTakeStrayChannel(out), 0);
    engine.Press(On(0x92, 60, 80));
    engine.Press(On(0x93, 60, 80));
    engine.StepTo(20);
    // The answer counts from 1, so status 0x92 gives 3. The first stray note wins over the one on
    // 0x93 that follows it in the same step.
    EXPECT_EQ(SoloTakeStrayChannel(out), 3);
    engine.Press(On(0x94, 60, 80));
    engine.StepTo(30);
    // Once a channel has been told, a note on yet another channel is not reported.
    EXPECT_EQ(SoloTakeStrayChannel(out), 0);
    EXPECT_EQ(engine.Received(), Lines{});
}

TEST(SoloPedals, ResetLetsGoOfThePedalsBeforeItsAllNotesOff) {
    SoloEngine engine(480);
    engine.Press(On(0xB0, 64, 127));
    engine.Press(On(0xB0, 67, 127));
    engine.Press(On(0xB0, 66, 127));
    // Pedal 66 is already up again before the reset, so no release for it is expected below.
    engine.Press(On(0xB0, 66, 0));
    engine.StepTo(10);
    (void)engine.Received();
    // The reset runs outside a step, so the mark that Received prints has to be set by hand.
    vm::setMark(20);
    (void)OutPortReset(MidiHandleOf(&engine.out()));
    const Lines out = engine.Received();
    const Lines released = {"20 b0 40 00", "20 b1 40 00", "20 b0 43 00", "20 b1 43 00"};
    // Stops the test before the slice of four lines below could run past the end.
    ASSERT_GE(out.size(), released.size());
    EXPECT_EQ(Lines(out.begin(), out.begin() + 4), released);
    // 0x7b is controller 123, all notes off; finding it behind the four releases shows the order.
    EXPECT_NE(std::find(out.begin(), out.end(), "20 b0 7b 00"), out.end());
    // Nothing is down any more: a second reset sends no releases.
    (void)OutPortReset(MidiHandleOf(&engine.out()));
    for (const std::string& line : engine.Received()) EXPECT_EQ(line.find(" 40 00"), line.npos);
}

TEST(SoloPedals, AnInputSwitchLetsGoOfThemAtTheNextStep) {
    SoloEngine engine(480);
    engine.Press(On(0xB0, 64, 127));
    engine.StepTo(10);
    // Handle 0 takes the input away. The call itself sends nothing that carries mark 10; the
    // releases appear at step 20, on both hands' channels.
    SoloSetInputPort(MidiHandleOf(&engine.out()), 0);
    engine.StepTo(20);
    EXPECT_EQ(engine.Received(),
              (Lines{"10 b0 40 7f", "10 b1 40 7f", "20 b0 40 00", "20 b1 40 00"}));
}

} // namespace
