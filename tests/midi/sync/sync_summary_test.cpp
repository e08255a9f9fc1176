/*
 * Checks the summary a sync clock gives its readers: position, beats, tempo, and for each hand the
 * notes waiting for a key and the song time of the next one. The fixture joins an output port, a
 * virtual keyboard and the solo engine, steps the clock by hand and reads after chosen steps. A
 * note starts waiting once the position is within the 480-tick shift before it, and stops when a
 * key sounds it or the shift after it has passed. The last test reads from one thread while the
 * real timer plays and another thread changes the speed.
 */
#include "clock_fixture.h"
#include "midi/in/in_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_summary.h"
#include "platform/midi/virtual_midi.h"

#include <chrono>
#include <thread>

namespace {

namespace vm = platform::virtual_midi;

class SyncSummaryTest : public ClockTest {
protected:
    // A port with the solo engine on the classic hands, keys from a virtual input.
    OutPort* OpenSoloPort(uint16_t right = 1, uint16_t left = 2) {
        OutPort* port = OpenPort(kAppOutFlags & ~kPortRealTime);
        keys_ = vm::createInput("summary keys");
        input_ = InPortOpen(window_, uint16_t(keys_), 0, 0x3320);
        EXPECT_FALSE(MidiHandleIsError(input_));
        EXPECT_EQ(InPortStart(input_), 0u);
        // The hands are given as channels counted from 1, so right = 1 takes status 0x90 and left
        // = 2 takes 0x91.
        EXPECT_EQ(SoloSetup(MidiHandleOf(port), input_, 480, right, left), 1u);
        return port;
    }
    void TearDown() override {
        // input_ is still 0 in a test that never called OpenSoloPort. Otherwise the input is
        // closed before the base class takes down the rest.
        if (input_) (void)InPortClose(input_);
        ClockTest::TearDown();
    }
    // A refused read fails the test but does not stop it; the caller then gets a default summary.
    SyncSummary Read() {
        SyncSummary summary;
        EXPECT_TRUE(SyncReadSummary(clock_, summary));
        return summary;
    }
    // Steps until the song position reaches position.
    void StepTo(uint32_t position) {
        // Takes at least one step and may overshoot: at 9.6 ticks a step, 1700 is first passed at
        // 1708.
        while (Steps(1) < position) {
        }
    }

    uint32_t keys_ = 0;
    MidiHandle input_ = 0;
};

TEST_F(SyncSummaryTest, WhatEachHandWaitsForAsTheSongGoesOn) {
    OutPort* port = OpenSoloPort();
    // Right-hand notes at 960 and 1200, a left-hand one at 2000, a quarter each.
    Put(port, {Note(960, 0x90, 64), Note(240, 0x90, 65), Note(240, 0x80, 64, 0),
               Note(240, 0x80, 65, 0), Note(320, 0x91, 40), Note(480, 0x81, 40, 0)});
    SyncStart(clock_);

    SyncSummary summary = Read();
    // Tempo and resolution are known before the first step, but the hands are not: the queued note
    // at 960 shows up only after a step.
    EXPECT_EQ(summary.songPosition, 0u) << "no step of this start yet";
    EXPECT_EQ(summary.tempo, 500000u);
    EXPECT_EQ(summary.resolution, 480u);
    EXPECT_EQ(summary.right.nextNote, kSyncNoNote);

    Steps(1);
    summary = Read();
    EXPECT_TRUE(summary.solo);
    EXPECT_EQ(summary.songPosition, 9u);
    EXPECT_EQ(summary.right.waiting, 0u);
    // 960 is beyond 9 + 480, so nothing waits yet and the time is found by looking ahead in the
    // queue.
    EXPECT_EQ(summary.right.nextNote, 960u) << "still to come in the queue";
    EXPECT_EQ(summary.left.nextNote, 2000u);
    EXPECT_DOUBLE_EQ(summary.BeatsUntil(summary.right.nextNote), (960.0 - 9) / 480);

    StepTo(720);
    summary = Read();
    EXPECT_EQ(summary.beats, 1u);
    // 720 + 480 = 1200 brings both right-hand notes within the shift; the left one at 2000 has to
    // wait for 1520.
    EXPECT_EQ(summary.right.waiting, 2u);
    EXPECT_EQ(summary.right.nextNote, 960u);
    EXPECT_EQ(summary.left.waiting, 0u);

    // Key 60 is not the pitch of either note: a press sounds the earliest one waiting. waitIdle
    // lets the press arrive before the step that is to show it.
    ASSERT_TRUE(vm::deliverShort(keys_, 0x643C90, 0));
    vm::waitIdle();
    Steps(1);
    summary = Read();
    EXPECT_EQ(summary.right.waiting, 1u) << "the key sounded the first";
    EXPECT_EQ(summary.right.nextNote, 1200u);

    StepTo(1700);
    summary = Read();
    // The note at 1200 expired at 1680, and no right-hand note is left in the queue.
    EXPECT_EQ(summary.right.waiting, 0u) << "the second went unplayed";
    EXPECT_EQ(summary.right.nextNote, kSyncNoNote);
    EXPECT_EQ(summary.left.waiting, 1u);
    EXPECT_EQ(summary.left.nextNote, 2000u);
    EXPECT_EQ(summary.beats, summary.songPosition / 480);

    ASSERT_EQ(SyncSetTempoPercent(clock_, 50), kMidiOk);
    Steps(1);
    summary = Read();
    EXPECT_EQ(summary.tempoPercent, 50u);
    // 500000 microseconds a quarter are 120 beats a minute, halved by the 50 percent.
    EXPECT_DOUBLE_EQ(summary.BeatsPerMinute(), 60.0);

    SyncStop(clock_);
    SyncStart(clock_);
    EXPECT_EQ(Read().songPosition, 0u) << "a new start begins at 0 before its first step";
}

TEST_F(SyncSummaryTest, AHandWithoutAChannelWaitsForNothing) {
    OutPort* port = OpenSoloPort(4, kSoloNoChannel);
    // The note at 100 is on channel 1, which belongs to neither hand here, so the right hand's
    // first is the one at 100 + 100 = 200.
    Put(port, {Note(100, 0x90, 64), Note(100, 0x93, 40), Note(100, 0x83, 40, 0)});
    SyncStart(clock_);
    Steps(1);
    const SyncSummary summary = Read();
    EXPECT_EQ(summary.right.nextNote, 200u) << "channel 4 at any pitch";
    EXPECT_EQ(summary.left.nextNote, kSyncNoNote);
}

// A count-in leaves the position a bar ahead of the song, a loop's later pass
// behind it: the next notes are told in song time, as the position is.
TEST_F(SyncSummaryTest, TheNextNotesAreInSongTimeWhereThePositionIsNot) {
    OutPort* port = OpenSoloPort();
    Put(port, {Note(2880, 0x90, 64), Note(240, 0x80, 64, 0)});
    SyncStart(clock_);
    // A negative offset is stored modulo 2^32, and the expected 9u - 1920 wraps the same way. The
    // queued 2880 becomes 2880 - 1920 = 960 in song time.
    Clock().songOffset = uint32_t(-1920);
    Steps(1);
    SyncSummary summary = Read();
    EXPECT_EQ(summary.songPosition, 9u - 1920);
    EXPECT_EQ(summary.right.nextNote, 960u) << "still to come in the queue";
    EXPECT_EQ(summary.left.nextNote, kSyncNoNote);
    // The target is the clock's own position, without the offset; the note begins to wait at 2880
    // - 480 = 2400.
    StepTo(2500);
    summary = Read();
    EXPECT_EQ(summary.right.waiting, 1u);
    EXPECT_EQ(summary.right.nextNote, 960u) << "waiting in the ring";
    // The offset cancels out: 960 - (position - 1920) equals 2880 - position.
    EXPECT_DOUBLE_EQ(summary.BeatsUntil(summary.right.nextNote),
                     (2880.0 - Clock().songPosition.load()) / 480);
}

TEST_F(SyncSummaryTest, WithoutASoloEngineNoHandIsServed) {
    OutPort* port = OpenPort();
    Put(port, {Note(100, 0x90, 64)});
    SyncStart(clock_);
    Steps(1);
    const SyncSummary summary = Read();
    EXPECT_FALSE(summary.solo);
    EXPECT_EQ(summary.right.nextNote, kSyncNoNote);
    // A handle that names no clock makes the read return false.
    EXPECT_FALSE(SyncReadSummary(5, const_cast<SyncSummary&>(summary)));
}

// An input port closed before the live clock and its output go.
struct LiveInput {
    MidiHandle port = InPortOpen(nullptr, uint16_t(vm::createInput("summary live in")), 0, 0x3320);
    ~LiveInput() { (void)InPortClose(port); }
};

// The real timer publishes while another thread reads, as the window does, and
// a third changes the tempo percentage: every summary read is one step's whole
// (its beats match its position), song time never goes back, and what waits
// lies within the shift of the position.
TEST(SyncSummaryLive, ReadWhileTheSongPlays) {
    LiveClock live(0x34320);
    const MidiHandle clock = live.clock;
    // Declared after live, so it is destroyed first, on an early return from an ASSERT as well.
    const LiveInput input;
    const MidiHandle in = input.port;
    ASSERT_FALSE(MidiHandleIsError(in));
    ASSERT_EQ(SoloSetup(live.out, in, 480, 1, 2), 1u);
    ASSERT_EQ(InPortStart(in), 0u);
    SyncRewind(clock);
    SyncArm(clock);
    // A right-hand note every 20 ticks, a left-hand one every 240.
    for (uint32_t n = 0; n < 1800; ++n) {
        ASSERT_EQ(OutPortPut(live.out, {n == 0 ? 0u : 10u, 0x90, uint8_t(60 + n % 12), 100, 0}), 0);
        ASSERT_EQ(OutPortPut(live.out, {10, 0x80, uint8_t(60 + n % 12), 0, 0}), 0);
        const uint8_t left = n % 12 == 0 ? 0x91 : n % 12 == 11 ? 0x81 : 0;
        if (left != 0) {
            ASSERT_EQ(OutPortPut(live.out, {0, left, 40, uint8_t(left == 0x91 ? 100 : 0), 0}), 0);
        }
    }
    SyncRun(clock);

    // Declared last, so its destructor asks it to stop and joins it before the clock it uses goes
    // away.
    std::jthread conductor([clock](std::stop_token stop) {
        for (uint16_t percent = 25; !stop.stop_requested();
             percent = percent == 200 ? 25 : percent + 5) {
            EXPECT_EQ(SyncSetTempoPercent(clock, percent), kMidiOk);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    unsigned reads = 0;
    uint32_t last = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        SyncSummary summary;
        // A read may fail while the timer publishes; the loop tries again, and the count below
        // makes sure that some succeeded.
        if (!SyncReadSummary(clock, summary)) continue;
        ++reads;
        ASSERT_GE(summary.songPosition, last);
        last = summary.songPosition;
        ASSERT_EQ(summary.beats, summary.songPosition / 480);
        // The percentage never shows in the tempo, which stays the song's own.
        ASSERT_EQ(summary.tempo, 500000u);
        ASSERT_TRUE(SyncTempoPercentValid(summary.tempoPercent));
        for (const SyncHandSummary& hand : {summary.right, summary.left}) {
            // With nothing waiting, nextNote is a queued note further off or kSyncNoNote, and the
            // bounds below do not apply.
            if (hand.waiting == 0) continue;
            ASSERT_LE(hand.waiting, kSoloRingSize);
            ASSERT_LE(hand.nextNote, summary.songPosition + 480);
            // The shift is added to the note rather than taken from the position, which would wrap
            // below 0 early in the song.
            ASSERT_GE(hand.nextNote + 480, summary.songPosition);
        }
    }
    EXPECT_GT(reads, 0u);
    EXPECT_GT(last, 0u) << "the song played";
}

} // namespace
