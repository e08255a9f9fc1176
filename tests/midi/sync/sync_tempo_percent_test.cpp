/*
 * Checks how the tempo percentage scales song time, the steps at which events fall due and the
 * timing clocks. The tests set a percentage, start the clock, advance it in steps of 10 ms and
 * compare positions or sent messages with counts worked out from the tempo. Sent hands over what
 * the port has sent since the last call, so it also serves to clear old messages before a count.
 */
#include "clock_fixture.h"

#include <algorithm>

namespace {

constexpr uint32_t kTimingClock = 0xF8;
constexpr uint32_t kTempo = 500000; // 9.6 ticks a step at 480 per quarter and 10 ms

class TempoPercentTest : public ClockTest {
protected:
    // Song time after each step, for steps steps.
    std::vector<uint32_t> Positions(unsigned steps) {
        std::vector<uint32_t> positions;
        for (unsigned i = 0; i < steps; ++i) positions.push_back(Steps(1));
        return positions;
    }
};

TEST_F(TempoPercentTest, LimitsAndSteps) {
    EXPECT_EQ(SyncGetTempoPercent(clock_), 100u);
    // Valid values run from 25 to 200 in fives: 20 and 205 are the nearest multiples outside, 24,
    // 26 and 33 are off the grid.
    for (const uint16_t refused : {0, 20, 24, 26, 33, 205, 1000}) {
        EXPECT_EQ(SyncSetTempoPercent(clock_, refused), kMidiBadTempoPercent) << refused;
    }
    EXPECT_EQ(SyncGetTempoPercent(clock_), 100u);
    for (const uint16_t taken : {25, 35, 200, 100}) {
        EXPECT_EQ(SyncSetTempoPercent(clock_, taken), kMidiOk) << taken;
        EXPECT_EQ(SyncGetTempoPercent(clock_), taken);
    }
    EXPECT_EQ(SyncSetTempoPercent(3, 100), kMidiNoClock);
    // Zero cannot be taken for a real percentage, as the lowest is 25.
    EXPECT_EQ(SyncGetTempoPercent(3), 0u);
}

TEST_F(TempoPercentTest, SongTimeRunsAtThePercentageOfTheTempo) {
    (void)OpenPort();
    // At 25 % a step is 2.4 ticks, so 1000 steps make 2400; dropping the fraction at each step
    // would give only 2000.
    for (const uint16_t percent : {25, 50, 75, 100, 150, 200}) {
        ASSERT_EQ(SyncSetTempoPercent(clock_, percent), kMidiOk);
        SyncStart(clock_);
        // 9.6 ticks a step at 100 %; the remainder carries every fraction.
        EXPECT_EQ(Steps(1000), 9600u * percent / 100) << percent << " %";
        SyncStop(clock_);
    }
}

TEST_F(TempoPercentTest, EventsAfterATempoChangeFallDueInScaledSteps) {
    // The tempo doubles at tick 96; a note from 48 to 480.
    const std::vector<MidiEvent> song = {Tempo(0, kTempo), Note(48, 0x92, 60), Tempo(48, 250000),
                                         Note(384, 0x82, 60)};
    OutPort* port = OpenPort();
    auto stepsOfTheNotes = [&](uint16_t percent) {
        EXPECT_EQ(SyncSetTempoPercent(clock_, percent), kMidiOk);
        // A run ends with the song's second tempo, 250000, in force, so the next one has to set
        // the first again before it starts.
        EXPECT_EQ(SyncSetTempo(clock_, kTempo), kMidiOk);
        SyncStart(clock_);
        Put(port, song);
        (void)Sent(port);
        std::vector<unsigned> steps;
        // The limit of 1000 steps ends the loop if a note is never sent; the short list then fails
        // the comparison.
        for (unsigned step = 1; steps.size() < 2 && step < 1000; ++step) {
            Steps(1);
            for (const uint32_t message : Sent(port)) {
                // The low byte is the status, and the mask drops its channel: 0x92 counts as 0x90,
                // while a timing clock, 0xF8, becomes 0xF0 and is skipped.
                if ((message & 0xF0) == 0x90 || (message & 0xF0) == 0x80) steps.push_back(step);
            }
        }
        SyncStop(clock_);
        return steps;
    };
    // 96 ticks at 9.6 a step, then 384 at 19.2.
    EXPECT_EQ(stepsOfTheNotes(100), (std::vector<unsigned>{5, 30}));
    EXPECT_EQ(stepsOfTheNotes(50), (std::vector<unsigned>{10, 60}));
    // The note at 48 is due after 2.5 steps of 19.2 ticks and so goes out on the third; 96 / 19.2
    // + 384 / 38.4 makes 15.
    EXPECT_EQ(stepsOfTheNotes(200), (std::vector<unsigned>{3, 15}));
}

TEST_F(TempoPercentTest, AChangeWhilePlayingGoesOnFromWhereSongTimeStands) {
    (void)OpenPort();
    SyncStart(clock_);
    // Each step adds its period's share of ticks at the percentage then in
    // force; song time is the whole ticks of everything added so far.
    const uint64_t scaledTempo = uint64_t(kTempo) * 256;
    // Never reset at a change, so fractions carry over: 13 steps at 100 % make 124.8 ticks and one
    // more at 35 % makes 128.16, hence 128. Going on from the whole 124 would give 127.
    uint64_t added = 0;
    uint32_t last = 0;
    for (const uint16_t percent : {100, 35, 200, 25, 100}) {
        ASSERT_EQ(SyncSetTempoPercent(clock_, percent), kMidiOk);
        for (const uint32_t position : Positions(13)) {
            // One step at 100 % adds 1228800000, which over the scaled tempo of 128000000 is 9.6
            // ticks. Four such steps already exceed 32 bits.
            added += 480ull * 10 * 2560 * percent;
            EXPECT_EQ(position, added / scaledTempo) << percent << " %";
            EXPECT_GE(position, last);
            last = position;
        }
    }
}

TEST_F(TempoPercentTest, TimingClocksFollowTheTempo) {
    OutPort* port = OpenPort();
    // MIDI sends 24 clocks a quarter, and 50 steps at 100 % are 480 ticks, one quarter.
    for (const auto& [percent, clocks] : {std::pair{200, 48u}, {50, 12u}, {100, 24u}}) {
        ASSERT_EQ(SyncSetTempoPercent(clock_, uint16_t(percent)), kMidiOk);
        SyncStart(clock_);
        Steps(50);
        const std::vector<uint32_t> sent = Sent(port);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kTimingClock), clocks) << percent << " %";
        SyncStop(clock_);
        (void)Sent(port);
    }
}

} // namespace
