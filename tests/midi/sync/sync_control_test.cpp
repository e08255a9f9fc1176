/*
 * Exercises the control side of a sync clock: creating, re-arming, tuning, starting, stopping and
 * destroying it, and what each call leaves behind in the ports attached to it. Tests that need
 * exact song positions move the clock by hand through Steps, while the concurrent ones call
 * SyncTick in a loop or let a real timer run. Output is checked by reading what the virtual device
 * received, and recorded tempos by reading the linked input's queue. A test that loses the
 * fixture's clock sets clock_ to 0, since its handle no longer names a live record. The last group
 * drives a clock through CFrameSync instead.
 */
#include "clock_fixture.h"
#include "midi/in/in_port.h"
#include "midi/messages.h"
#include "midi/sync/frame_sync.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::LPARAM;

class SyncControlTest : public ClockTest {};

// The getters answer 0 and SyncSetTempo an error code. The calls in the second half return nothing
// to compare, so for them the test passes by getting through the loop.
TEST_F(SyncControlTest, InvalidHandlesDoNothing) {
    for (MidiHandle bad : {MidiHandle(0), MidiHandle(7), MidiHandle(31)}) {
        EXPECT_EQ(SyncDestroy(bad), 0u);
        EXPECT_EQ(SyncSetTempo(bad, 500000), kMidiNoClock);
        EXPECT_EQ(SyncGetTempo(bad), 0u);
        EXPECT_EQ(SyncGetResolution(bad), 0u);
        SyncSetResolution(bad, 96);
        SyncStart(bad);
        SyncStop(bad);
        SyncTick(bad);
        SyncExternalClock(bad);
    }
}

TEST_F(SyncControlTest, TempoAndResolutionLimits) {
    EXPECT_EQ(SyncGetTempo(clock_), 500000u);
    EXPECT_EQ(SyncGetResolution(clock_), 480u);
    EXPECT_EQ(Clock().ticksPerClock, 20u);
    // The increment is resolution times period times 256000: 480 * 10 * 256000 = 1228800000.
    // Dividing it by the tempo times 256 gives the ticks of a step, here 9.6.
    EXPECT_EQ(Clock().increment.load(), 1228800000u);

    EXPECT_EQ(SyncSetTempo(clock_, 0), kMidiTempoZero);
    EXPECT_EQ(SyncSetTempo(clock_, 0x1000000), kMidiTempoZero); // nothing left in 24 bits
    EXPECT_EQ(SyncGetTempo(clock_), 500000u);
    // Just the low 24 bits count, so 0x1000001 is accepted as a tempo of 1. The refused calls
    // above leave the old tempo in force.
    EXPECT_EQ(SyncSetTempo(clock_, 0x1000001), kMidiOk);
    EXPECT_EQ(SyncGetTempo(clock_), 1u);

    struct Case {
        uint16_t resolution;
        uint16_t expected;
        uint16_t ticksPerClock;
    };
    // Both 961 and 0 end up as 960, the upper limit. A timing clock is a 24th of a quarter, so 96
    // gives 4 ticks, and 23, which would divide to 0, is held at 1.
    for (const Case c : {Case{960, 960, 40}, Case{961, 960, 40}, Case{0, 960, 40}, Case{23, 23, 1},
                         Case{24, 24, 1}, Case{96, 96, 4}}) {
        SyncSetResolution(clock_, c.resolution);
        EXPECT_EQ(SyncGetResolution(clock_), c.expected) << c.resolution;
        EXPECT_EQ(Clock().ticksPerClock, c.ticksPerClock) << c.resolution;
    }
}

// Calling SyncCreate with an existing handle returns the same handle. kSyncKeep leaves the period
// at 10, but the started state is dropped and the old timer id no longer fires.
TEST_F(SyncControlTest, RearmingKeepsTheRecordAndReplacesTheTimer) {
    const uint16_t timer = Clock().timerId;
    SyncStart(clock_);
    EXPECT_EQ(SyncCreate(clock_, window_, kSyncExternal, kSyncKeep), clock_);
    EXPECT_NE(Clock().timerId, timer);
    EXPECT_EQ(Clock().mode, kSyncExternal);
    EXPECT_EQ(Clock().period, 10u);
    EXPECT_EQ(Clock().flags.load(), 0u);
    EXPECT_FALSE(platform::manual_timer::fire(timer));
}

// Every periodic timer taken, re-arming fails: the clock goes, and its port
// must be left unlinked rather than pointing at the freed record.
TEST_F(SyncControlTest, RearmingThatFindsNoTimerLeavesItsPortsUnlinked) {
    OutPort* port = OpenPort();
    // With the manual timer off, the requests below go to the platform's own timers, whose supply
    // can be used up. It is turned on again for the tests that follow.
    platform::manual_timer::enable(false);
    std::vector<uint32_t> taken;
    const platform::TimerCallback idle = [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {};
    // A returned id of 0 means that no timer is left and ends the loop. The ids are collected so
    // that each one can be released after the attempt.
    for (uint32_t id; (id = platform::timeSetEvent(1000, 1000, idle, 0, platform::TIME_PERIODIC));)
        taken.push_back(id);
    EXPECT_EQ(SyncCreate(clock_, window_, kSyncKeep, kSyncKeep), kMidiNoClock);
    for (uint32_t id : taken) (void)platform::timeKillEvent(id);
    platform::manual_timer::enable(true);
    // The failed re-arm has already freed the clock, so the fixture must not be left holding its
    // handle.
    clock_ = 0;
    EXPECT_EQ(port->clock.load(), nullptr);
    EXPECT_EQ(OutPortPut(MidiHandleOf(port), Note(0, 0x92, 60)), 0); // played at once
    EXPECT_EQ(Sent(port), std::vector<uint32_t>{0x643C92});
}

// SyncStop resets ports with and without kPortRealTime alike; that flag decides just whether 0xFA
// and 0xFC go out. A port with the flag therefore receives 17 messages after the start, 0xFC and
// 16 all-notes-off, and the plain one 16.
TEST_F(SyncControlTest, StartSendsStartAndStopSendsStopBeforeEachReset) {
    OutPort* first = OpenPort();
    OutPort* second = OpenPort();
    OutPort* plain = OpenPort(kAppOutFlags & ~kPortRealTime);
    SyncStart(clock_);
    EXPECT_EQ(Sent(first), std::vector<uint32_t>{0xFA});
    EXPECT_EQ(Sent(second), std::vector<uint32_t>{0xFA});
    EXPECT_TRUE(Sent(plain).empty());
    SyncStop(clock_);
    EXPECT_EQ(Clock().flags.load(), 0u);
    for (OutPort* port : {first, second, plain}) {
        const std::vector<uint32_t> sent = Sent(port);
        const bool clocked = port != plain;
        ASSERT_EQ(sent.size(), 16u + clocked);
        if (clocked) {
            EXPECT_EQ(sent.front(), 0xFCu);
        }
        EXPECT_EQ(sent.back(), 0x7BBFu); // the reset's last all-notes-off
        EXPECT_EQ(platform::virtual_midi::resetCount(port->deviceNumber), 1u);
    }
}

// Links a hand-built InPort to the clock, so that recorded tempo changes can be read straight from
// slots_ without opening an input device.
class TempoRecordingTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        // The array has one slot more than queueSize, so a writeIndex of 4, reached when the queue
        // is full, still lies inside it.
        input_.queueSize = 4;
        input_.queue = slots_;
        input_.ownerWindow = window_;
        Clock().linkedInput = &input_;
    }
    void TearDown() override {
        // The link has to go before the base teardown, because input_ is a plain member and not a
        // port that was opened through the device layer.
        Clock().linkedInput = nullptr;
        ClockTest::TearDown();
    }

    MidiEvent slots_[5] = {};
    InPort input_;
};

// Entry times are differences from the previous entry, with lastTime holding the running total. At
// 400000 a step is 12 ticks, so five steps reach 60; at 600000 it is 8, so the second entry is
// stamped 8 and not 68.
TEST_F(TempoRecordingTest, ChangesWhileRunningGoIntoTheInputQueue) {
    EXPECT_EQ(SyncSetTempo(clock_, 400000), kMidiOk); // stopped: not recorded
    EXPECT_EQ(input_.writeIndex.load(), 0u);
    SyncStart(clock_);
    // No output port is attached, so these steps also post a song end. It is taken away here to
    // leave the queue empty for the exact comparison below.
    Steps(5);
    (void)TakePosted();
    const uint32_t position = Clock().songPosition;
    ASSERT_EQ(SyncSetTempo(clock_, 0x0927C0), kMidiOk);
    EXPECT_EQ(input_.writeIndex.load(), 1u);
    const MidiEvent recorded = slots_[0];
    EXPECT_EQ(recorded.time, position);
    // The tempo is stored high byte first after a status of 0: 0x0927C0 becomes 0x09, 0x27, 0xC0,
    // which reads as 0xC0270900 when the status is the lowest byte.
    EXPECT_EQ(MidiEventMessage(recorded), 0xC0270900u);
    EXPECT_EQ(input_.lastTime, position);
    const Posted data{MM_MIM_DATA, 0, LPARAM(MidiHandleOf(&input_))};
    EXPECT_EQ(TakePosted(), std::vector<Posted>{data});
    Steps(1);
    (void)TakePosted();
    ASSERT_EQ(SyncSetTempo(clock_, 500000), kMidiOk);
    EXPECT_EQ(slots_[1].time, Clock().songPosition - position);
}

// Tempos 5 and 6 find no room, yet the calls succeed and the clock plays at 6. Only the record of
// them is lost, and the four older entries are not overwritten. Tempos this small fit in data3,
// the low byte.
TEST_F(TempoRecordingTest, FullQueueKeepsWhatItHolds) {
    SyncStart(clock_);
    for (uint32_t tempo = 1; tempo <= 6; ++tempo) ASSERT_EQ(SyncSetTempo(clock_, tempo), kMidiOk);
    EXPECT_EQ(input_.writeIndex.load(), 4u);
    for (uint32_t slot = 0; slot < 4; ++slot) EXPECT_EQ(slots_[slot].data3, slot + 1);
    EXPECT_EQ(SyncGetTempo(clock_), 6u);
}

TEST_F(TempoRecordingTest, QueuedTempoIsNotRecorded) {
    OutPort* port = OpenPort();
    // The tempo event falls due in the first step. The note far behind it keeps the song from
    // ending during the two steps.
    Put(port, {Tempo(1, 400000), Note(1000, 0x92, 60)});
    SyncStart(clock_);
    Steps(2);
    EXPECT_EQ(SyncGetTempo(clock_), 400000u);
    EXPECT_EQ(input_.writeIndex.load(), 0u);
}

TEST_F(SyncControlTest, AfterDestroyNoStepRunsAndNoPortIsTouched) {
    OutPort* port = OpenPort();
    // Tick 5 lies inside the first step of 9 ticks, so a single step after the destruction would
    // send this note and show up below.
    Put(port, {Note(5, 0x92, 60)});
    SyncStart(clock_);
    (void)Sent(port);
    const unsigned timers = platform::manual_timer::count();
    EXPECT_EQ(SyncDestroy(clock_), 1u);
    clock_ = 0;
    EXPECT_EQ(platform::manual_timer::count(), timers - 1);
    EXPECT_EQ(port->clock.load(), nullptr);
    (void)platform::manual_timer::fireAll();
    EXPECT_TRUE(Sent(port).empty());
    EXPECT_TRUE(TakePosted().empty());
}

// The device hands a long message back on its own thread while the clock is
// destroyed: the returning buffer must not count itself back on a freed clock.
TEST_F(SyncControlTest, BufferComingBackDuringDestroyLeavesTheClockAlone) {
    (void)OutPortRegisterClass(); // the hidden window that sends the message
    OutPort* port = OpenPort();
    // In manual mode the device keeps the buffer until completeLongMessages is called, which lets
    // the test choose the moment of its return.
    platform::virtual_midi::setLongCompletion(port->deviceNumber,
                                              platform::virtual_midi::LongCompletion::Manual);
    for (uint8_t byte : {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
        Put(port, {MidiEvent{0, 0xF0, byte, 0, 0}});
    (void)platform::PumpMessages(); // sent: the buffer is with the device
    ASSERT_EQ(Clock().sysexInFlight.load(), 1);
    // The thread and SyncDestroy run without any ordering between them, so the buffer may come
    // back before, during or after the destruction. The checks must hold in each case.
    std::thread device([port] {
        EXPECT_EQ(platform::virtual_midi::completeLongMessages(port->deviceNumber), 1u);
    });
    EXPECT_EQ(SyncDestroy(clock_), 1u);
    clock_ = 0;
    device.join();
    // The port outlives its clock and must get its full credit back, even though the buffer was
    // sent while the clock existed.
    EXPECT_EQ(port->credit.load(), port->creditLimit);
    // Closed here, and its close seen through, while the device still exists.
    ports_.clear();
    EXPECT_EQ(OutPortClose(MidiHandleOf(port)), 1);
    for (int i = 0; i < 1000 && CountPosted(platform::MM_MOM_CLOSE) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// On the real timer thread: once SyncDestroy has returned, however a step
// was placed, nothing more reaches the port.
TEST_F(SyncControlTest, AfterDestroyTheTimerThreadIsQuiet) {
    // The manual timer is off just while this clock is created, so the clock gets a real 1 ms
    // timer and steps on the timer's thread.
    platform::manual_timer::enable(false);
    const MidiHandle clock = SyncCreate(0, window_, kSyncInternal, 1);
    platform::manual_timer::enable(true);
    ASSERT_FALSE(MidiHandleIsError(clock));
    const uint32_t device = platform::virtual_midi::createOutput("timer thread");
    const MidiHandle port = OutPortOpen(window_, uint16_t(device), clock, kAppOutFlags);
    ASSERT_FALSE(MidiHandleIsError(port));
    SyncSetResolution(clock, 960); // a timing clock about every 2.6 ms
    SyncStart(clock);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for real output before destroying, so that the clock is known to be stepping. The
    // five-second limit keeps a silent clock from hanging the test, and the count check below then
    // fails.
    while (platform::virtual_midi::receivedBy(device).size() < 5 &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(SyncDestroy(clock), 1u);
    EXPECT_EQ(MidiRecordOf<OutPort>(port)->clock.load(), nullptr);
    const size_t received = platform::virtual_midi::receivedBy(device).size();
    EXPECT_GE(received, 5u);
    // About thirty periods of the 1 ms timer pass here, so a timer that was still alive would have
    // had time to step and send.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(platform::virtual_midi::receivedBy(device).size(), received);
    (void)OutPortClose(port);
    (void)TakePosted();
}

// Keys arrive on the input callback thread while steps move song time on
// another: every key is stamped with a song time the clock really passed.
TEST_F(SyncControlTest, InputStampsKeysFromTheRunningClock) {
    (void)InPortRegisterClass();
    const uint32_t device = platform::virtual_midi::createInput("keys while playing");
    const MidiHandle input = InPortOpen(window_, uint16_t(device), clock_, 0x13320);
    ASSERT_FALSE(MidiHandleIsError(input));
    ASSERT_EQ(InPortStart(input), 0u);
    SyncStart(clock_);
    std::atomic<bool> done{false};
    std::thread steps([&] {
        while (!done) SyncTick(clock_);
    });
    constexpr unsigned kKeys = 200;
    for (unsigned key = 0; key < kKeys; ++key)
        ASSERT_TRUE(platform::virtual_midi::deliverShort(device, 0x403C90, key));
    done = true;
    steps.join();
    const InPort* port = MidiRecordOf<InPort>(input);
    // Read after the stepping thread has been joined, so neither value is still moving. A stamp
    // beyond the song position would be a time the clock never reached.
    EXPECT_LE(port->lastTime, Clock().songPosition);
    (void)InPortClose(input);
    platform::virtual_midi::waitIdle();
    (void)TakePosted();
}

// Keys on the input callback thread and tempo changes on this one both write
// the linked input's queue while steps move song time on a third: every entry
// arrives once, whole, and the stamps add up to the last one.
TEST_F(SyncControlTest, KeysAndRecordedTempoChangesShareTheInputQueue) {
    const uint32_t device = platform::virtual_midi::createInput("keys and tempo");
    constexpr uint32_t kLargestQueue = 0x9000; // 32768 entries, no system-exclusive buffers
    const MidiHandle input =
        InPortOpen(window_, uint16_t(device), clock_, kLargestQueue | kPortRealTime);
    ASSERT_FALSE(MidiHandleIsError(input));
    ASSERT_EQ(InPortStart(input), 0u);
    SyncStart(clock_);
    constexpr uint32_t kEach = 3000;
    std::atomic<bool> done{false};
    std::thread steps([&] {
        while (!done) SyncTick(clock_);
    });
    std::atomic<uint32_t> delivered{0};
    std::thread keys([device, &delivered] {
        for (uint32_t key = 0; key < kEach; ++key) {
            // Spreads the key number over both data bytes so that each message is unique: key 300
            // becomes 44 and 3. The added 1 keeps the velocity above 0, since a note-on with
            // velocity 0 means note-off.
            const uint32_t message = 0x90 | (key % 128) << 8 | (key / 128 + 1) << 16;
            EXPECT_TRUE(platform::virtual_midi::deliverShort(device, message, 0));
            delivered.store(key + 1);
        }
    });
    // A tempo change for every key, in step with them, so both write at once.
    constexpr uint32_t kFirstTempo = 400000;
    // Change n waits until n keys have been delivered, so this thread cannot run ahead of the
    // other. The tempos run from 400000 to 402999, and each names its own change.
    for (uint32_t change = 0; change < kEach; ++change) {
        while (delivered.load() < change) std::this_thread::yield();
        ASSERT_EQ(SyncSetTempo(clock_, kFirstTempo + change), 0u);
    }
    keys.join();
    done = true;
    steps.join();

    const InPort* port = MidiRecordOf<InPort>(input);
    // The 6000 entries fit well within the queue, so a lower count means a lost write and not a
    // full queue.
    ASSERT_EQ(port->writeIndex.load(), 2 * kEach);
    std::vector<bool> keySeen(kEach), tempoSeen(kEach);
    uint32_t stamps = 0;
    for (uint32_t slot = 0; slot < 2 * kEach; ++slot) {
        const MidiEvent& entry = port->queue[slot];
        stamps += entry.time;
        if (entry.status == 0x90) {
            // Undoes the packing above: 44 + 128 * (3 - 1) = 300.
            const uint32_t key = entry.data1 + 128u * (entry.data2 - 1u);
            ASSERT_LT(key, kEach);
            EXPECT_FALSE(keySeen[key]) << "key " << key << " twice";
            keySeen[key] = true;
        } else {
            ASSERT_EQ(entry.status, 0) << "slot " << slot;
            const uint32_t change = MidiEventTempo(entry) - kFirstTempo;
            ASSERT_LT(change, kEach);
            EXPECT_FALSE(tempoSeen[change]) << "tempo change " << change << " twice";
            tempoSeen[change] = true;
        }
    }
    EXPECT_EQ(std::count(keySeen.begin(), keySeen.end(), true), kEach);
    EXPECT_EQ(std::count(tempoSeen.begin(), tempoSeen.end(), true), kEach);
    // Each stamp is the distance from the entry before it, so the sum matches only if both writers
    // take the previous time and update it as one action.
    EXPECT_EQ(stamps, port->lastTime);
    (void)InPortClose(input);
    platform::virtual_midi::waitIdle();
    (void)TakePosted();
}

// Runs a CFrameSync with its own clock and one output port, beside the clock that the base fixture
// holds.
class FrameSyncTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        ASSERT_TRUE(frame_.Create(nullptr));
        ASSERT_TRUE(frame_.Open(kSyncInternal, 10));
        const uint32_t device = platform::virtual_midi::createOutput("frame");
        port_ = MidiRecordOf<OutPort>(
            OutPortOpen(window_, uint16_t(device), frame_.GetClock(), kAppOutFlags));
        ASSERT_NE(port_, nullptr);
        (void)platform::virtual_midi::takeReceived(port_->deviceNumber);
    }
    void TearDown() override {
        (void)OutPortClose(MidiHandleOf(port_));
        // The port is closed first, while the clock it is attached to still exists.
        frame_.Close();
        ClockTest::TearDown();
    }

    CFrameSync frame_;
    OutPort* port_ = nullptr;
};

// A second Open succeeds but ignores its mode and period and keeps the same clock. A CSyncWnd that
// was never opened accepts each call and reports zero or false.
TEST_F(FrameSyncTest, OpenIsIdempotentAndClosedAccessorsReportNothing) {
    const MidiHandle clock = frame_.GetClock();
    EXPECT_TRUE(frame_.Open(kSyncExternal, 5));
    EXPECT_EQ(frame_.GetClock(), clock);
    EXPECT_EQ(frame_.GetResolution(), 480u);
    EXPECT_TRUE(frame_.SetTempo(600000));
    EXPECT_FALSE(frame_.SetTempo(0));
    EXPECT_EQ(frame_.GetTempo(), 600000u);

    CSyncWnd closed;
    closed.Start();
    EXPECT_FALSE(closed.IsStarted());
    EXPECT_EQ(closed.GetTempo(), 0u);
    EXPECT_FALSE(closed.SetTempo(500000));
    EXPECT_EQ(closed.GetResolution(), 0u);
}

// The callback runs between the started and the running state. A step that came in while the port
// was empty would otherwise end the song before its first event was queued.
TEST_F(FrameSyncTest, PrimingHappensStartedButBeforeAnyStep) {
    bool primed = false;
    frame_.Start([&] {
        const SyncClock* clock = MidiRecordOf<SyncClock>(frame_.GetClock());
        EXPECT_EQ(clock->flags.load() & (kSyncStarted | kSyncRunning), kSyncStarted);
        (void)platform::manual_timer::fireAll(); // a step that falls in between
        ASSERT_EQ(OutPortPut(MidiHandleOf(port_), MidiEvent{0, 0xF0, 0xF0, 0, 0}), 0);
        ASSERT_EQ(OutPortPut(MidiHandleOf(port_), MidiEvent{0, 0xF0, 0xF7, 0, 0}), 0);
        ASSERT_EQ(OutPortPut(MidiHandleOf(port_), Note(200, 0x92, 60)), 0);
        primed = true;
    });
    EXPECT_TRUE(primed);
    EXPECT_TRUE(frame_.IsStarted());
    // Nothing has been sent but the start message, although two of the three events have time 0: a
    // started clock makes the port queue them.
    EXPECT_EQ(port_->fillCount.load(), 3u); // the system-exclusive bytes were queued
    EXPECT_EQ(CountPosted(WM_MIDI_SYNCDONE), 0u);
    EXPECT_EQ(platform::virtual_midi::takeReceived(port_->deviceNumber).size(), 1u); // 0xFA
}

TEST_F(FrameSyncTest, CountsBeatsAndStopsAtTheSongEnd) {
    frame_.Start([&] { Put(port_, {Note(1000, 0x92, 60)}); });
    // At 9.6 ticks a step, 105 steps reach 1008, which plays the note at 1000 and passes the beats
    // at 480 and 960. The song ends in the step after that, when nothing is left to play.
    Steps(105);
    EXPECT_TRUE(frame_.IsStarted());
    EXPECT_EQ(frame_.GetBeatCount(), 2u);
    Steps(1);
    EXPECT_FALSE(frame_.IsStarted());
    const auto received = platform::virtual_midi::takeReceived(port_->deviceNumber);
    ASSERT_GE(received.size(), 2u);
    // Stop's 0xFC, then the reset: the sounding note off and 16 all-notes-off.
    EXPECT_EQ(received[received.size() - 18].shortMessage, 0xFCu);
    frame_.SetBeatCount(0);
    EXPECT_EQ(frame_.GetBeatCount(), 0u);
}

} // namespace
