/*
 * Plays songs against lists of key presses through the solo engine and compares the messages that
 * reach a virtual output. In a step the look-ahead first collects the hands' events that come
 * within the shift, the drain sends the rest of the song, the keys are then read, and last the
 * entries that have waited too long expire. Two tables cover matching and channels through Play;
 * the later tests step, refill or set up the engine by hand to reach states between two steps.
 */
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_step.h"
#include "platform/midi/virtual_midi.h"
#include "solo_engine_fixture.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <numeric>
#include <string>
#include <vector>

using namespace platform;
namespace vm = platform::virtual_midi;

namespace {

using namespace solo_fixture;

struct PlayCase {
    const char* name;
    // How far, in ticks, a key may be from the written time of a note. With 480, a note at 960 can
    // be sounded from 480 on, and one at 1960 up to 2440.
    uint16_t shift;
    // Times must not go down: the fixture queues the difference from the note before, which is
    // unsigned and would wrap to a huge delta.
    std::vector<SongNote> song;
    // Must be in order of position, since Play walks the list once and a key behind a later one
    // would be queued late.
    std::vector<Key> keys;
    // A line holds the step's position in decimal and three message bytes in hex, so "900 90 40
    // 21" is note 64 at velocity 33, sent at 900.
    Lines expected;
};

void PrintTo(const PlayCase& c, std::ostream* os) {
    *os << c.name;
}

class SoloPlay : public testing::TestWithParam<PlayCase> {};

TEST_P(SoloPlay, SendsWhatTheKeysSound) {
    const PlayCase& c = GetParam();
    // The hands stay on the fixture's default channels 1 and 2, statuses 0x90 and 0x91 in the
    // songs below.
    SoloEngine engine(c.shift);
    EXPECT_EQ(engine.Play(c.song, c.keys), c.expected);
}

// A key sounds the waiting note with its own velocity, and its release sends the note-off. In the
// first case the key at 900 sounds the note written for 960, the release at 1000 ends it, and the
// song's note-off at 1440 adds nothing. A hand's note-off that no release has used goes out when
// it expires, a shift after its time: 1440 + 480 = 1920. Positions are multiples of 10 because
// Play steps by 10.
const PlayCase kPlayCases[] = {
    {"KeyAtSixtyPlaysRightHandWithKeyVelocity",
     480,
     {{960, On(0x90, 64, 100)}, {1440, On(0x80, 64, 0)}},
     {{900, On(0x90, 60, 33)}, {1000, On(0x80, 60, 5)}},
     {"900 90 40 21", "1000 80 40 05"}},
    {"KeyFiftyNinePlaysLeftHand",
     480,
     {{960, On(0x90, 64, 100)},
      {960, On(0x91, 40, 100)},
      {1440, On(0x81, 40, 0)},
      {1440, On(0x80, 64, 0)}},
     {{900, On(0x90, 59, 20)}, {1000, On(0x80, 59, 0)}},
     // The unplayed right-hand note only sends its note-off, a shift late.
     {"900 91 28 14", "1000 81 28 00", "1920 80 40 00"}},
    {"AccompanimentPlaysAndOtherKeyChannelsAreIgnored",
     0,
     {{100, On(0x92, 50, 70)}, {200, On(0x82, 50, 0)}},
     {{50, On(0x91, 70, 90)}, {60, On(0x99, 40, 90)}, {70, On(0xB0, 64, 127)}},
     // The sustain pedal from the keys' channel reaches both hands.
     {"70 b0 40 7f", "70 b1 40 7f", "100 92 32 46", "200 82 32 00"}},
    {"ShiftZeroSoundsOnlyAKeyQueuedInTheStepTheNoteFallsDue",
     0,
     {{100, On(0x90, 64, 100)},
      {200, On(0x80, 64, 0)},
      {300, On(0x90, 65, 100)},
      {400, On(0x80, 65, 0)}},
     {{100, On(0x90, 70, 50)}, {250, On(0x90, 71, 50)}},
     {"100 90 40 32", "200 80 40 00", "400 80 41 00"}},
    {"ShiftOfAQuarterReachesAQuarterEitherSide",
     480,
     {{960, On(0x90, 64, 100)},
      {970, On(0x80, 64, 0)},
      {1960, On(0x90, 65, 100)},
      {1970, On(0x80, 65, 0)},
      {2960, On(0x90, 66, 100)},
      {2970, On(0x80, 66, 0)}},
     // 470 is too early, 2440 late but in time, 3450 too late.
     {{470, On(0x90, 70, 1)},
      {480, On(0x90, 71, 2)},
      {2440, On(0x90, 72, 3)},
      {3450, On(0x90, 73, 4)}},
     {"480 90 40 02", "1450 80 40 00", "2440 90 41 03", "2450 80 41 00", "3450 80 42 00"}},
    {"SongNoteOnWithVelocityZeroIsANoteOff",
     480,
     {{960, On(0x90, 64, 100)}, {1200, On(0x90, 64, 0)}},
     {{950, On(0x90, 60, 80)}, {1300, On(0x80, 60, 0)}},
     {"950 90 40 50", "1300 80 40 00"}},
    {"ChordOfThreeOnePressReleaseMarksLateNoteOffsPending",
     480,
     {{960, On(0x90, 60, 100)},
      {960, On(0x90, 64, 100)},
      {960, On(0x90, 67, 100)},
      {1000, On(0x80, 60, 0)},
      {2000, On(0x80, 64, 0)},
      {2000, On(0x80, 67, 0)}},
     {{960, On(0x90, 72, 90)}, {1100, On(0x80, 72, 0)}},
     // 64 and 67 stop when the look-ahead meets their note-offs at 2000 - 480.
     {"960 90 3c 5a", "960 90 40 5a", "960 90 43 5a", "1100 80 3c 00", "1520 80 40 00",
      "1520 80 43 00"}},
    {"ReStrikeOfASoundingNoteSendsOffThenOn",
     480,
     {{960, On(0x90, 64, 100)},
      {1000, On(0x90, 64, 100)},
      {1400, On(0x80, 64, 0)},
      {1440, On(0x80, 64, 0)}},
     {{960, On(0x90, 60, 40)},
      {970, On(0x90, 61, 50)},
      {1100, On(0x80, 61, 0)},
      {1100, On(0x80, 60, 0)}},
     // The first note-off goes with the release, the second at its expiry.
     {"960 90 40 28", "970 80 40 32", "970 90 40 32", "1100 80 40 00", "1920 80 40 00"}},
    {"NoteOnMetWhileItsReleaseIsPendingGoesOutAsANoteOff",
     480,
     {{960, On(0x90, 64, 100)}, {1500, On(0x90, 64, 90)}, {2000, On(0x80, 64, 0)}},
     {{960, On(0x90, 60, 40)}, {1000, On(0x80, 60, 0)}},
     // The second note-on never waits: it silences the first note with its
     // own velocity byte; the song's note-off still goes out at its expiry.
     {"960 90 40 28", "1020 80 40 5a", "2480 80 40 00"}},
    {"SongNoteOffPassingWhileKeyHeldIsSentAndReleaseSendsNothing",
     0,
     {{100, On(0x90, 64, 100)}, {200, On(0x80, 64, 0)}},
     {{100, On(0x90, 60, 40)}, {300, On(0x80, 60, 0)}},
     {"100 90 40 28", "200 80 40 00"}},
    {"NoteZeroCannotBeHeldAndStopsWhenItsNoteOffExpires",
     0,
     {{100, On(0x91, 0, 100)}, {300, On(0x81, 0, 0)}},
     {{100, On(0x90, 30, 40)}, {200, On(0x80, 30, 0)}},
     {"100 91 00 28", "300 81 00 00"}},
    {"NoteZeroAtTheHeadOfAChordLeavesTheWholeChordToItsNoteOffs",
     480,
     {{960, On(0x91, 0, 100)},
      {960, On(0x91, 40, 100)},
      {1200, On(0x81, 0, 0)},
      {1200, On(0x81, 40, 0)}},
     {{960, On(0x90, 30, 50)}, {1000, On(0x80, 30, 0)}},
     {"960 91 00 32", "960 91 28 32", "1680 81 00 00", "1680 81 28 00"}},
    {"KeyPressedAgainBeforeItsReleaseLetsGoOfWhatItSounded",
     480,
     {{960, On(0x90, 64, 100)},
      {1000, On(0x80, 64, 0)},
      {1100, On(0x90, 65, 100)},
      {1500, On(0x80, 65, 0)}},
     // The release of the first press never came.
     {{960, On(0x90, 60, 40)}, {1100, On(0x90, 60, 50)}, {1200, On(0x80, 60, 0)}},
     {"960 90 40 28", "1100 80 40 00", "1100 90 41 32", "1200 80 41 00"}},
    {"PressWithNothingWaitingSoundsNothing",
     0,
     {{100, On(0x90, 64, 100)}, {200, On(0x80, 64, 0)}},
     {{20, On(0x90, 60, 40)}, {30, On(0x80, 60, 0)}},
     {"200 80 40 00"}},
};

// The case names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SoloPlay, testing::ValuesIn(kPlayCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChannelCase {
    const char* name;
    // Counted from 1 to 16, so 4 holds back the statuses 0x83 and 0x93; kSoloNoChannel gives this
    // hand nothing to play.
    uint16_t right;
    uint16_t left;
    std::vector<SongNote> song;
    std::vector<Key> keys;
    Lines expected;
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
    *os << c.name;
}

class SoloChannels : public testing::TestWithParam<ChannelCase> {};

TEST_P(SoloChannels, HandsPlayTheirChannels) {
    const ChannelCase& c = GetParam();
    // The shift is fixed at 480 here, so a note-off written at 1200 expires at 1680.
    SoloEngine engine(480, c.right, c.left);
    EXPECT_EQ(engine.Play(c.song, c.keys), c.expected);
}

// With two hands, keys below 60 go to the left and the others to the right. If one hand has no
// channel, the other takes the whole keyboard: key 20 sounds the right hand's note 72. With no
// hand at all, no song event is held back and the keys sound nothing. Channels that belong to no
// hand go out at their written times.
const ChannelCase kChannelCases[] = {
    {"MelodyOnFourBassOnFiveAndChannelsOneAndTwoAsWritten",
     4,
     5,
     {{100, On(0x90, 64, 90)},
      {150, On(0x80, 64, 0)},
      {960, On(0x93, 72, 100)},
      {960, On(0x94, 40, 100)},
      {1200, On(0x83, 72, 0)},
      {1200, On(0x84, 40, 0)}},
     {{950, On(0x90, 60, 33)}, {950, On(0x90, 59, 44)}, {1000, On(0x80, 60, 0)}},
     // Key 59 plays channel 5; both hands' note-offs go out on their channels.
     {"100 90 40 5a", "150 80 40 00", "950 93 48 21", "950 94 28 2c", "1000 83 48 00",
      "1680 84 28 00"}},
    {"BothHandsOnOneChannelSplitItsNotesAtSixty",
     1,
     1,
     {{960, On(0x90, 72, 100)},
      {960, On(0x90, 59, 100)},
      {960, On(0x90, 60, 100)},
      {1200, On(0x80, 72, 0)},
      {1200, On(0x80, 59, 0)},
      {1200, On(0x80, 60, 0)}},
     {{950, On(0x90, 40, 50)}, {1000, On(0x80, 40, 0)}, {1010, On(0x90, 90, 60)}},
     // The low key sounds 59 alone; the high one the chord of 72 and 60.
     {"950 90 3b 32", "1000 80 3b 00", "1010 90 48 3c", "1010 90 3c 3c", "1680 80 48 00",
      "1680 80 3c 00"}},
    {"RightHandAloneTakesEveryKey",
     3,
     kSoloNoChannel,
     {{960, On(0x92, 72, 100)},
      {1000, On(0x92, 74, 100)},
      {1100, On(0x82, 72, 0)},
      {1100, On(0x82, 74, 0)},
      {1100, On(0x91, 50, 70)},
      {1150, On(0x81, 50, 0)}},
     {{950, On(0x90, 20, 50)}, {990, On(0x90, 100, 60)}, {1050, On(0x80, 20, 0)}},
     {"950 92 48 32", "990 92 4a 3c", "1050 82 48 00", "1100 91 32 46", "1150 81 32 00",
      "1580 82 4a 00"}},
    {"LeftHandAloneTakesEveryKey",
     kSoloNoChannel,
     16,
     {{960, On(0x9F, 72, 100)}, {1100, On(0x8F, 72, 0)}, {1100, On(0x90, 50, 70)}},
     {{950, On(0x90, 90, 50)}, {1050, On(0x80, 90, 0)}},
     {"950 9f 48 32", "1050 8f 48 00", "1100 90 32 46"}},
    {"NoHandPlaysEverythingAsWritten",
     kSoloNoChannel,
     kSoloNoChannel,
     {{960, On(0x90, 72, 100)}, {1100, On(0x80, 72, 0)}},
     {{950, On(0x90, 90, 50)}},
     {"960 90 48 64", "1100 80 48 00"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SoloChannels, testing::ValuesIn(kChannelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoloChannelsTest, ClassicHandsHoldExactlyTheFourStatusesTheDrainAlwaysWithheld) {
    // A state that no setup has touched already has the hands on channels 1 and 2.
    SoloState state;
    // The counter is wider than a byte; a uint8_t would wrap from 0xFF to 0 and the loop would
    // never end.
    for (unsigned status = 0x80; status <= 0xFF; ++status) {
        // The mask leaves bits 0x80, 0x10 and 0x01 free, so it gives zero for 0x80, 0x81, 0x90 and
        // 0x91 alone.
        EXPECT_EQ(SoloHolds(state, uint8_t(status)), (status & 0x6E) == 0) << std::hex << status;
    }
}

TEST(SoloChannelsTest, SetupRefusesAChannelAboveSixteen) {
    SoloEngine engine(480);
    // Either hand out of range is enough for setup to return 0.
    EXPECT_EQ(SoloSetup(MidiHandleOf(&engine.out()), MidiHandleOf(&engine.in()), 480, 17, 2), 0u);
    EXPECT_EQ(SoloSetup(MidiHandleOf(&engine.out()), MidiHandleOf(&engine.in()), 480, 1, 17), 0u);
    EXPECT_EQ(SoloSetup(MidiHandleOf(&engine.out()), MidiHandleOf(&engine.in()), 480, 16, 1), 1u);
    EXPECT_TRUE(SoloHolds(engine.solo(), 0x9F));
    // The last setup moved the left hand from channel 2 to channel 1, so 0x91 is no longer held.
    EXPECT_FALSE(SoloHolds(engine.solo(), 0x91));
}

TEST(SoloChord, ElevenNotesTakeTwoPresses) {
    SoloEngine engine(480);
    std::vector<SongNote> song;
    // All eleven notes share the time 960, which makes them one chord, one note more than a single
    // press can sound.
    for (uint8_t n = 0; n < 11; ++n) song.push_back({960, On(0x90, uint8_t(60 + n), 100)});
    for (uint8_t n = 0; n < 11; ++n) song.push_back({1200, On(0x80, uint8_t(60 + n), 0)});
    const Lines out = engine.Play(song, {{960, On(0x90, 80, 10)},
                                         {970, On(0x90, 81, 20)},
                                         {1000, On(0x80, 80, 0)},
                                         {1000, On(0x80, 81, 0)}});
    // Eleven note-ons and eleven note-offs. An assertion, because the loops below index the lines
    // up to 21.
    ASSERT_EQ(out.size(), 22u);
    const char* const chord[] = {"3c", "3d", "3e", "3f", "40", "41", "42", "43", "44", "45"};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], std::string("960 90 ") + chord[i] + " 0a");
    // The second key gets the note left over, 60 + 10 = 0x46, with its own velocity of 20.
    EXPECT_EQ(out[10], "970 90 46 14");
    // Both keys are released at 1000, so the time and status are compared and the order of the
    // notes is left open.
    for (size_t i = 11; i < 22; ++i) EXPECT_EQ(out[i].substr(0, 8), "1000 80 ");
}

TEST(SoloRing, FullRingLetsItsOldestEntryGoWithoutLosingANoteOff) {
    // Sixty notes inside one shift: the ring could hold only fifty.
    SoloEngine engine(960);
    std::vector<SongNote> song;
    for (uint32_t i = 0; i < 30; ++i) {
        // A note and its end share one tick, so thirty notes make sixty entries. With a shift of
        // 960 the look-ahead reaches the last of them, at 1029, by step 70, long before the first
        // would expire at 1000 + 960 = 1960. The ring therefore overflows, and old entries have to
        // leave early.
        song.push_back({1000 + i, On(0x90, uint8_t(40 + i), 100)});
        song.push_back({1000 + i, On(0x80, uint8_t(40 + i), 0)});
    }
    const Lines out = engine.Play(song, {{50, On(0x90, 70, 60)}});
    // The press found the first note still waiting after the early expiries.
    EXPECT_EQ(out.front(), "50 90 28 3c");
    std::vector<unsigned> silenced;
    for (const std::string& line : out) {
        unsigned mark = 0, status = 0, note = 0;
        // The position is read as decimal and the bytes as hex; the velocity is not looked at.
        if (std::sscanf(line.c_str(), "%u %x %x", &mark, &status, &note) == 3 && status == 0x80)
            silenced.push_back(note);
    }
    // Entries pushed out of the full ring leave earlier than the others, so the notes are sorted
    // before they are compared.
    std::sort(silenced.begin(), silenced.end());
    std::vector<unsigned> everyNote(30);
    std::iota(everyNote.begin(), everyNote.end(), 40u);
    // Comparing whole lists catches a note-off that is missing as well as one sent twice.
    EXPECT_EQ(silenced, everyNote) << "each note gets its own note-off, once";
}

TEST(SoloRefill, EventsQueuedAfterTheLookAheadWaitForTheNextStep) {
    SoloEngine engine(480);
    // The second event is on channel 3, which no hand plays, so the drain sends it at step 450
    // whatever the keys do.
    engine.Queue({{0, On(0x90, 64, 100)}, {400, On(0xB2, 7, 100)}});
    engine.Press(On(0x90, 60, 40));
    engine.StepTo(10);
    // A late refill brings the note's note-off, already due, while the step
    // is between its look-ahead and its drain.
    engine.StepWithRefillAfterTheLookAhead(450, [&engine] { engine.Append(20, On(0x80, 64, 0)); });
    // The look-ahead may not count more events as seen than the queue still holds.
    EXPECT_LE(engine.solo().lookAheadCount, engine.out().fillCount.load());
    // This look-ahead meets the note-off at 420 while the key is still down, so the release at 470
    // can send it.
    engine.StepTo(460);
    engine.Press(On(0x80, 60, 0));
    engine.StepTo(470);
    EXPECT_EQ(engine.Received(), (Lines{"10 90 40 28", "450 b2 07 64", "470 80 40 00"}));
}

TEST(SoloSetupTest, ClearsHeldNotesOfTheLastPerformance) {
    SoloEngine engine(480);
    // First performance ends with the release pending for note 64.
    engine.Play({{960, On(0x90, 64, 100)}}, {{960, On(0x90, 60, 40)}, {970, On(0x80, 60, 0)}});
    EXPECT_EQ(engine.solo().rightHeld[64], kSoloReleasePending);
    // Sets the queue's indexes and last time back to zero, so that the second song's times count
    // from the start again.
    engine.Rewind();
    ASSERT_EQ(SoloSetup(MidiHandleOf(&engine.out()), MidiHandleOf(&engine.in()), 480, 1, 2), 1u);
    const Lines second = engine.Play({{960, On(0x90, 64, 100)}, {1200, On(0x80, 64, 0)}},
                                     {{960, On(0x90, 60, 40)}, {1300, On(0x80, 60, 0)}});
    // A mark left over from before would turn the note-on at 960 into a note-off, as the
    // pending-release case in the table shows. The key is held past the written end at 1200 and
    // still ends the note at 1300, before the expiry at 1680.
    EXPECT_EQ(second, (Lines{"960 90 40 28", "1300 80 40 00"}));
}

TEST(SoloSetupTest, RefusesErrorHandles) {
    OutPort out;
    InPort in;
    // The output handle is refused here and the input handle on the next line, with the other one
    // valid in both calls.
    EXPECT_EQ(SoloSetup(2, MidiHandleOf(&in), 0, 1, 2), 0u);
    EXPECT_EQ(SoloSetup(MidiHandleOf(&out), 7, 0, 1, 2), 0u);
    // A refused setup must not leave a state behind on the port.
    EXPECT_EQ(out.solo, nullptr);
}

TEST(SoloSetupTest, WithoutAnInputPortTheHandsWaitUnplayedAndTheRestPlays) {
    SoloEngine engine(480);
    // Unlike an error handle, an input of 0 is accepted and means that there are no keys to read.
    ASSERT_EQ(SoloSetup(MidiHandleOf(&engine.out()), 0, 480, 1, 2), 1u);
    const Lines played = engine.Play({{960, On(0x90, 64, 100)},
                                      {960, On(0x92, 40, 90)},
                                      {1200, On(0x80, 64, 0)},
                                      {1200, On(0x82, 40, 0)}},
                                     {});
    // The right-hand note never sounds; its note-off leaves as it expires,
    // as it would had the performer skipped it.
    EXPECT_EQ(played, (Lines{"960 92 28 5a", "1200 82 28 00", "1680 80 40 00"}));
    // Nothing may stay in the rings once the unplayed note has expired.
    EXPECT_FALSE(SoloPending(&engine.out()));
}

TEST(SoloInput, HandedOverPortIsReadAndNoneReadsNothing) {
    SoloEngine engine(480);
    InPort other;
    // One slot more than queueSize, the same layout the fixture gives its own queues.
    std::vector<MidiEvent> queue(65);
    other.queueSize = 64;
    other.queue = queue.data();
    engine.Queue({{960, On(0x90, 64, 100)},
                  {970, On(0x90, 65, 100)},
                  {2000, On(0x80, 64, 0)},
                  {2000, On(0x80, 65, 0)}});
    SoloSetInputPort(MidiHandleOf(&engine.out()), 0);
    // Goes to the fixture's own input port, which the engine has just let go of, so the waiting
    // note stays silent at 960.
    engine.Press(On(0x90, 60, 40));
    engine.StepTo(960);
    EXPECT_EQ(engine.Received(), Lines{});
    SoloSetInputPort(MidiHandleOf(&engine.out()), MidiHandleOf(&other));
    // The event is written before the write index moves past it, the order in which the fixture's
    // Press publishes a key.
    other.queue[0] = MidiEventFromMessage(0, On(0x90, 61, 50));
    other.writeIndex.store(1);
    engine.StepTo(970);
    // The key takes the oldest waiting note, 64, and leaves 65 alone because it was written for
    // another time. The note-offs at 2000 are still out of reach, since the look-ahead ends at 970
    // + 480 = 1450.
    EXPECT_EQ(engine.Received(), Lines{"970 90 40 32"});
    // The key was taken out of the new port's queue, so a later step will not play it again.
    EXPECT_EQ(other.readIndex.load(), 1u);
}

} // namespace
