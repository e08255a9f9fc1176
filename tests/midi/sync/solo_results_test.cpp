#include "clocked_solo_ports.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_results.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/window/window.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace platform;
namespace vm = platform::virtual_midi;

namespace {

// 480 ticks per quarter, 10 ms: exactly 16 ticks per step.
constexpr uint32_t kSixteenTicksTempo = 300000;
constexpr uint32_t kTicksPerStep = 16;
constexpr uint32_t kRightKey = 0x503C90;
constexpr uint32_t kLeftKey = 0x503090;

// Notes of the two hands on the manual timer, keys from a virtual input, the
// results into a ring the test drains as the window would.
class SoloResultsTest : public ClockedSoloPorts {
protected:
    void SetUp() override {
        ClockedSoloPorts::SetUp();
        (void)SyncSetTempo(clock_, kSixteenTicksTempo);
    }

    struct SongNote {
        uint32_t tick;
        uint8_t status; // note-on of the hand's channel
        uint8_t note;
    };

    void Play(const std::vector<SongNote>& notes, uint16_t shift) {
        ASSERT_EQ(SoloSetup(out_, in_, shift, 1, 2), 1u);
        SoloSetResults(out_, &ring_);
        ASSERT_EQ(InPortStart(in_), 0u);
        SyncRewind(clock_);
        SyncArm(clock_);
        uint32_t last = 0;
        for (const SongNote& note : notes) {
            ASSERT_EQ(OutPortPut(out_, {note.tick - last, note.status, note.note, 100, 0}), 0);
            ASSERT_EQ(OutPortPut(out_, {4, uint8_t(note.status - 0x10), note.note, 0, 0}), 0);
            last = note.tick + 4;
        }
        SyncRun(clock_);
    }

    void Steps(unsigned count) {
        for (unsigned n = 0; n < count; ++n) (void)manual_timer::fireAll();
    }

    void Key(uint32_t message) {
        ASSERT_TRUE(vm::deliverShort(inDevice_, message, 0));
        (void)manual_timer::fireWakes();
    }

    SyncClock& Clock() { return *MidiRecordOf<SyncClock>(clock_); }

    void Drain() {
        (void)ring_.TakeEach([this](const SoloResult& result) { taken_.push_back(result); });
    }

    SoloResultRing ring_;
    std::vector<SoloResult> taken_;
};

TEST_F(SoloResultsTest, AKeyEveryStepLosesNoResultOverMoreNotesThanTheRingHolds) {
    constexpr uint32_t kNotes = SoloResultRing::kCapacity + 500;
    std::vector<SongNote> notes;
    for (uint32_t i = 0; i < kNotes; ++i) notes.push_back({(i + 1) * kTicksPerStep, 0x90, 64});
    Play(notes, kTicksPerStep / 2);
    for (uint32_t step = 1; step <= kNotes + 2; ++step) {
        Steps(1);
        Key(kRightKey);
        // About ten times a second, as the window collects.
        if (step % 10 == 0) Drain();
    }
    Drain();
    EXPECT_EQ(ring_.Dropped(), 0u);
    ASSERT_EQ(taken_.size(), kNotes);
    for (uint32_t i = 0; i < kNotes; ++i) {
        const SoloResult& result = taken_[i];
        ASSERT_TRUE(result.played) << i;
        ASSERT_TRUE(result.right) << i;
        ASSERT_EQ(result.noteTick, (i + 1) * kTicksPerStep) << i;
        ASSERT_EQ(result.note, 64) << i;
        // Each key came at its note's own time.
        ASSERT_EQ(result.offsetNs, 0) << i;
        ASSERT_EQ(result.keyTick, result.noteTick) << i;
    }
}

TEST_F(SoloResultsTest, KeysLateAndEarlyByKnownTimesAndANoteNobodyPlayed) {
    // Right notes a beat (300 ms, 30 steps) apart from step 30, a left one
    // at step 45; a shift of half a beat (150 ms).
    Play({{480, 0x90, 64}, {720, 0x91, 48}, {960, 0x90, 65}, {1440, 0x90, 66}}, 240);
    Steps(35);
    Key(kRightKey); // 50 ms after the first note
    Steps(20);      // the left note at step 45 expires unplayed at step 60
    Steps(5);
    Key(kRightKey); // 0 ms: the second right note, at step 60
    Steps(15);
    Key(kRightKey); // 150 ms early: the window of the third has just opened
    Steps(100);
    Key(kLeftKey); // nothing waits: no result
    Drain();
    ASSERT_EQ(taken_.size(), 4u);
    EXPECT_TRUE(taken_[0].played);
    EXPECT_EQ(taken_[0].noteTick, 480u);
    EXPECT_EQ(taken_[0].offsetNs, 50'000'000);
    EXPECT_EQ(taken_[0].keyTick, 480u + 5 * kTicksPerStep);
    EXPECT_FALSE(taken_[1].played);
    EXPECT_FALSE(taken_[1].right);
    EXPECT_EQ(taken_[1].noteTick, 720u);
    EXPECT_EQ(taken_[1].note, 48);
    EXPECT_EQ(taken_[1].offsetNs, kSoloNoOffset);
    EXPECT_EQ(taken_[2].noteTick, 960u);
    EXPECT_EQ(taken_[2].offsetNs, 0);
    EXPECT_EQ(taken_[3].noteTick, 1440u);
    EXPECT_EQ(taken_[3].offsetNs, -150'000'000);
    EXPECT_EQ(taken_[3].keyTick, 1440u - 240);
}

// The accompaniment leaves a constant latency late: a key is judged against
// when the performer heard its note, so one that came with the music reads 0.
TEST_F(SoloResultsTest, AKeyWithWhatThePerformerHeardReadsOnTimeWhateverTheLatency) {
    Play({{480, 0x90, 64}, {960, 0x90, 65}}, 240);
    Clock().latencyNs = 2 * kPeriodMs * 1'000'000; // two steps
    Steps(32);
    Key(kRightKey); // the first note is due at step 30, heard at 32
    Steps(28);
    Key(kRightKey); // at the second's own step, two before it is heard
    Drain();
    ASSERT_EQ(taken_.size(), 2u);
    EXPECT_EQ(taken_[0].offsetNs, 0);
    EXPECT_EQ(taken_[0].keyTick, 480u);
    EXPECT_EQ(taken_[1].offsetNs, -20'000'000);
    EXPECT_EQ(taken_[1].keyTick, 960u - 2 * kTicksPerStep);
}

// A loop's later pass plays the song's bars again at later positions: the
// results name the notes by the song's own time.
TEST_F(SoloResultsTest, ResultsAreInTheSongsOwnTimeWhereTheLoopLeavesThePositionBehind) {
    Play({{480, 0x90, 64}, {960, 0x91, 48}}, 240);
    Clock().songOffset = 1920; // the position stands a bar behind the song
    Steps(32);
    Key(kRightKey);
    Steps(60);
    Drain();
    ASSERT_EQ(taken_.size(), 2u);
    EXPECT_EQ(taken_[0].noteTick, 480u + 1920);
    EXPECT_EQ(taken_[0].keyTick, 480u + 2 * kTicksPerStep + 1920);
    EXPECT_FALSE(taken_[1].played);
    EXPECT_EQ(taken_[1].noteTick, 960u + 1920);
}

TEST(SoloResultRing, AFullRingDropsAndCountsUntilTheReaderTakes) {
    SoloResultRing ring;
    SoloResult result;
    for (uint32_t i = 0; i < SoloResultRing::kCapacity; ++i) {
        result.noteTick = i;
        ASSERT_TRUE(ring.Push(result));
    }
    EXPECT_FALSE(ring.Push(result));
    EXPECT_EQ(ring.Dropped(), 1u);
    uint32_t expected = 0;
    bool inOrder = true;
    EXPECT_EQ(ring.TakeEach([&](const SoloResult& taken) { inOrder &= taken.noteTick == expected++; }),
              SoloResultRing::kCapacity);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(ring.Push(result));
    ring.Clear();
    EXPECT_EQ(ring.Dropped(), 0u);
    EXPECT_EQ(ring.TakeEach([](const SoloResult&) {}), 0u);
}

// The timer thread writes while the window's thread reads: every result the
// writer got in arrives once, in order, whole.
TEST(SoloResultRing, AWriterAndAReaderOnTwoThreadsLoseAndTearNothing) {
    SoloResultRing ring;
    constexpr uint32_t kResults = 200000;
    std::atomic<uint32_t> pushed{0};
    std::thread writer([&] {
        SoloResult result;
        for (uint32_t n = 0; n < kResults;) {
            result.noteTick = n;
            result.keyTick = ~n;
            if (ring.Push(result)) {
                ++n;
                pushed.store(n, std::memory_order_release);
            }
        }
    });
    uint32_t expected = 0;
    bool whole = true;
    while (expected < kResults) {
        (void)ring.TakeEach([&](const SoloResult& taken) {
            whole &= taken.noteTick == expected && taken.keyTick == ~expected;
            ++expected;
        });
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(expected, pushed.load());
}

} // namespace
