/*
 * Drives the sync clock by hand, one 10 ms timer period at a time, and checks what a step does to
 * song time, to the output queues and to the window's messages. A test usually queues events whose
 * times are deltas, calls SyncStart, then Steps, which returns the new song position. Sent and
 * TakePosted hand over what came since they were last called, while CountPosted leaves the
 * messages in place, so the order of these calls matters.
 */
#include "clock_fixture.h"
#include "midi/messages.h"
#include "platform/timer/timer.h"

#include <numeric>

namespace {

using platform::LPARAM;

constexpr uint32_t kTimingClock = 0xF8;

unsigned CountOf(const std::vector<uint32_t>& messages, uint32_t message) {
    return unsigned(std::count(messages.begin(), messages.end(), message));
}

class SyncStepTest : public ClockTest {};

// A step advances resolution * 10000 / tempo ticks, here 480 * 10000 / 500000 = 9.6. The positions
// are the running sums 9.6, 19.2, 28.8 rounded down; dropping the fraction at each step would give
// 9, 18, 27 and a song that runs slow.
TEST_F(SyncStepTest, TicksPerStepCarryTheRemainder) {
    struct Case {
        uint16_t resolution;
        uint32_t tempo;
        std::vector<uint32_t> positions;
    };
    const Case cases[] = {
        {480, 500000, {9, 19, 28, 38, 48, 57, 67, 76, 86, 96}},
        {96, 500000, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}},
        {960, 250000, {38, 76, 115, 153, 192, 230, 268, 307, 345, 384}},
    };
    (void)OpenPort();
    for (const Case& c : cases) {
        SyncSetResolution(clock_, c.resolution);
        ASSERT_EQ(SyncSetTempo(clock_, c.tempo), kMidiOk);
        // A case begins at position 0 with no fraction left over: the 0.2 tick remaining after the
        // second case's 19.2 would turn the last case's 76 (76.8) into 77.
        SyncStart(clock_);
        std::vector<uint32_t> positions;
        for (size_t i = 0; i < c.positions.size(); ++i) positions.push_back(Steps(1));
        EXPECT_EQ(positions, c.positions) << "resolution " << c.resolution;
        SyncStop(clock_);
    }
}

// A late wake-up of the timer stands for the periods whose deadlines it
// missed: song time counts them all, as if each had had its step.
TEST_F(SyncStepTest, AStepOfSeveralPeriodsCountsThemAll) {
    (void)OpenPort();
    SyncStart(clock_);
    SyncTimerProc(0, platform::TIMER_PERIOD, clock_, 3, 0);
    EXPECT_EQ(Clock().songPosition, 28u) << "9, 10 and 9 ticks";
    // The fraction of the three periods carries on: 28.8 + 9.6 = 38.4.
    SyncTimerProc(0, platform::TIMER_PERIOD, clock_, 0, 0);
    EXPECT_EQ(Clock().songPosition, 38u) << "a manual timer's call is one period";
}

TEST_F(SyncStepTest, SlowestTempoAtFinestResolutionDoesNotWrap) {
    SyncSetResolution(clock_, 960);
    ASSERT_EQ(SyncSetTempo(clock_, 0xFFFFFF), kMidiOk);
    SyncStart(clock_);
    // One step's increment is 2,457,600,000 and the divisor 4,294,967,040. Each fits in 32 bits,
    // but a remainder just below the divisor plus the next increment does not. The 1000 steps come
    // to 572 ticks.
    const uint64_t increment = 960ull * 10 * 256000;
    const uint64_t scaled = 0xFFFFFFull * 256;
    EXPECT_EQ(Steps(1000), 1000 * increment / scaled);
}

TEST_F(SyncStepTest, UnstartedClockFiresAndDoesNothing) {
    OutPort* port = OpenPort();
    // Due at tick 0, so a running clock would send it in its first step.
    Put(port, {Note(0, 0x92, 60)});
    EXPECT_EQ(Steps(100), 0u);
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_TRUE(Sent(port).empty());
}

TEST_F(SyncStepTest, BeatsAndTimingClocksOfOneQuarter) {
    OutPort* clocked = OpenPort();
    OutPort* plain = OpenPort(kAppOutFlags & ~kPortRealTime);
    // Tick 2000 lies well past the 480 ticks played here, so both queues stay occupied and no note
    // mixes with the real-time messages.
    Put(clocked, {Note(2000, 0x92, 60)});
    Put(plain, {Note(2000, 0x92, 60)});
    SyncStart(clock_);
    EXPECT_EQ(Sent(clocked), std::vector<uint32_t>{0xFA});
    EXPECT_TRUE(Sent(plain).empty());
    EXPECT_EQ(Steps(50), 480u);
    EXPECT_EQ(CountPosted(WM_MIDI_BEAT), 1u);
    // 480 ticks at 20 ticks a clock make 24. The port opened without kPortRealTime gets neither
    // these nor the start message.
    EXPECT_EQ(CountOf(Sent(clocked), kTimingClock), 24u);
    EXPECT_TRUE(Sent(plain).empty());
}

TEST_F(SyncStepTest, OneBeatPerStepKeepsTheExcess) {
    (void)OpenPort();
    SyncSetResolution(clock_, 24);
    ASSERT_EQ(SyncSetTempo(clock_, 4000), kMidiOk); // 60 ticks, 2.5 quarters a step
    SyncStart(clock_);
    Steps(1);
    EXPECT_EQ(CountPosted(WM_MIDI_BEAT), 1u);
    // A step posts at most one beat and keeps the rest: 60 - 24 = 36, then 36 + 60 - 24 = 72.
    EXPECT_EQ(Clock().beatTicks, 36u);
    Steps(1);
    EXPECT_EQ(CountPosted(WM_MIDI_BEAT), 2u);
    EXPECT_EQ(Clock().beatTicks, 72u);
}

TEST_F(SyncStepTest, ResolutionBelowOneClockStillEndsTheStep) {
    OutPort* port = OpenPort();
    SyncSetResolution(clock_, 12);
    // 12 / 24 would be 0 ticks a clock, with which a step could never catch up; the floor is 1, so
    // a timing clock goes out for each tick.
    EXPECT_EQ(Clock().ticksPerClock, 1u);
    Put(port, {Note(1000, 0x92, 60)});
    SyncStart(clock_);
    (void)Sent(port);
    const uint32_t position = Steps(5);
    EXPECT_EQ(CountOf(Sent(port), kTimingClock), position);
}

TEST_F(SyncStepTest, DueEventsGoOutInQueueOrderWithinTheStep) {
    OutPort* port = OpenPort(kAppOutFlags & ~kPortRealTime);
    // The deltas add up to ticks 9, 9, 10, 10 and 25. Sent packs the status in the low byte, then
    // key and velocity: 0x643C92 is status 0x92, key 60, velocity 100.
    Put(port, {Note(9, 0x92, 60), Note(0, 0x92, 64), Note(1, 0x92, 67), Note(0, 0x82, 60),
               Note(15, 0x82, 64)});
    SyncStart(clock_);
    Steps(1); // 9
    EXPECT_EQ(Sent(port), (std::vector<uint32_t>{0x643C92, 0x644092}));
    Steps(1); // 19
    EXPECT_EQ(Sent(port), (std::vector<uint32_t>{0x644392, 0x643C82}));
    Steps(1); // 28
    EXPECT_EQ(Sent(port), (std::vector<uint32_t>{0x644082}));
}

TEST_F(SyncStepTest, BusyPortHoldsBackTheNextEvent) {
    OutPort* port = OpenPort(kAppOutFlags & ~kPortRealTime);
    Put(port, {Note(5, 0x92, 60), Note(5, 0x92, 62)});
    // Both notes, at ticks 5 and 10, fall due while the port is busy; they must stay queued and
    // leave in order once the flag clears.
    port->flags.fetch_or(kOutPortBusy);
    SyncStart(clock_);
    Steps(3);
    EXPECT_TRUE(Sent(port).empty());
    port->flags.fetch_and(~kOutPortBusy);
    Steps(1);
    EXPECT_EQ(Sent(port), (std::vector<uint32_t>{0x643C92, 0x643E92}));
}

TEST_F(SyncStepTest, RefillIsAskedEachTimeTheQueuePassesAQuarter) {
    OutPort* port = OpenPort(kAppOutFlags & ~kPortRealTime);
    const uint16_t quarter = port->queueSize / 4;
    // Starts above the quarter mark, and all of it is due in one step. The queue passes the mark
    // once on its way down, so one request is expected rather than one per event below it.
    std::vector<MidiEvent> events(quarter + 2, Note(0, 0x92, 60));
    events.front().time = 5;
    Put(port, events);
    SyncStart(clock_);
    Steps(1);
    std::vector<Posted> refills;
    for (const Posted& posted : TakePosted()) {
        if (posted.message == WM_MIDI_OUTLOW) refills.push_back(posted);
    }
    EXPECT_EQ(refills, (std::vector<Posted>{{WM_MIDI_OUTLOW, 0, LPARAM(MidiHandleOf(port))}}));
    Put(port, std::vector<MidiEvent>(quarter + 1, Note(0, 0x92, 60)));
    Steps(1);
    EXPECT_EQ(CountPosted(WM_MIDI_OUTLOW), 1u);
}

TEST_F(SyncStepTest, SongEndsOnceAfterTheLastBufferIsBack) {
    OutPort* port = OpenPort(kAppOutFlags & ~kPortRealTime);
    Put(port, {Note(20, 0x92, 60)});
    SyncStart(clock_);
    // The note at 20 goes out in the third step (28), but an empty queue alone does not end the
    // song while this count is above 0.
    Clock().sysexInFlight.fetch_add(1); // a long message still with the device
    Steps(3);
    EXPECT_EQ(Sent(port).size(), 1u);
    EXPECT_EQ(CountPosted(WM_MIDI_SYNCDONE), 0u);
    Clock().sysexInFlight.fetch_sub(1);
    Steps(3);
    EXPECT_EQ(TakePosted(), (std::vector<Posted>{{WM_MIDI_SYNCDONE, 0, LPARAM(clock_)}}));
    SyncStart(clock_);
    Steps(1);
    EXPECT_EQ(CountPosted(WM_MIDI_SYNCDONE), 1u);
}

TEST_F(SyncStepTest, ClockWithoutPortsEndsInItsFirstRunningStep) {
    SyncStart(clock_);
    Steps(1);
    EXPECT_EQ(TakePosted(), (std::vector<Posted>{{WM_MIDI_SYNCDONE, 0, LPARAM(clock_)}}));
    Steps(5);
    EXPECT_TRUE(TakePosted().empty());
}

TEST_F(SyncStepTest, SongEndRefusedByAFullMessageQueueIsReportedNextStep) {
    SyncStart(clock_);
    // Posts until the window's queue refuses more, so the clock's own message fails too. The end
    // must stay pending and be posted again once TakePosted has made room.
    while (platform::PostMessageA(window_, platform::WM_USER, 0, 0)) {
    }
    Steps(1);
    EXPECT_EQ(CountPosted(WM_MIDI_SYNCDONE), 0u);
    (void)TakePosted();
    Steps(1);
    EXPECT_EQ(TakePosted(), (std::vector<Posted>{{WM_MIDI_SYNCDONE, 0, LPARAM(clock_)}}));
}

TEST_F(SyncStepTest, QueuedTempoActsFromTheNextStep) {
    OutPort* port = OpenPort(kAppOutFlags & ~kPortRealTime);
    Put(port, {Tempo(9, 250000), Tempo(0, 0), Note(1000, 0x92, 60)});
    SyncStart(clock_);
    EXPECT_EQ(Steps(1), 9u);
    EXPECT_EQ(SyncGetTempo(clock_), 250000u);
    // The remainder of the old tempo carries into the first step of the new.
    EXPECT_EQ(Steps(1), 29u);
}

} // namespace
