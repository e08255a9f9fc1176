#include "clock_fixture.h"
#include "midi/in/in_port.h"
#include "platform/midi/virtual_midi.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kScaled500000 = 500000 * 256;
constexpr uint32_t kPerTick = kScaled500000 / 480;

// An external clock as the input port drives it: started by SyncStart,
// running once an incoming start has arrived.
class ExternalClockTest : public ClockTest {
protected:
    void SetUp() override {
        ClockTest::SetUp();
        ASSERT_EQ(SyncCreate(clock_, window_, kSyncExternal, kSyncKeep), clock_);
        port_ = OpenPort();
        Put(port_, {Note(5000, 0x92, 60)});
        SyncStart(clock_);
    }
    void IncomingStart() { Clock().flags.fetch_or(kSyncRunning); }

    OutPort* port_ = nullptr;
};

TEST_F(ExternalClockTest, SongTimeWaitsOneTickShortOfTheNextMark) {
    EXPECT_TRUE(Sent(port_).empty()); // no 0xFA in external mode
    EXPECT_EQ(Steps(3), 0u);          // started, not yet running
    IncomingStart();
    EXPECT_EQ(Steps(1), 9u);
    EXPECT_EQ(Steps(1), 19u);
    EXPECT_EQ(Steps(1), 19u);
    EXPECT_NE(Clock().flags.load() & kSyncWaitingForClock, 0u);
    EXPECT_EQ(Steps(1), 19u);
    EXPECT_EQ(Clock().countedTicks, 38u);

    SyncExternalClock(clock_);
    EXPECT_EQ(Clock().songPosition, 20u);
    EXPECT_EQ(Clock().clockMark, 20u);
    EXPECT_EQ(Clock().flags.load() & (kSyncWaitingForClock | kSyncClockArrived), 0u);
    // 38 ticks counted where 20 were due: the tempo was too fast by 18 ticks.
    EXPECT_EQ(Clock().scaledTempo, kScaled500000 + 18 * kPerTick);
    EXPECT_EQ(Clock().countedTicks, 0u);
    SyncStop(clock_);
    EXPECT_EQ(Sent(port_).size(), 16u); // the reset, without 0xF8 or 0xFC
}

TEST_F(ExternalClockTest, EarlyClockPullsSongTimeOnToTheMark) {
    IncomingStart();
    EXPECT_EQ(Steps(1), 9u);
    SyncExternalClock(clock_);
    EXPECT_EQ(Clock().songPosition, 20u);
    EXPECT_EQ(Clock().scaledTempo, kScaled500000 - 11 * kPerTick);
    EXPECT_EQ(Steps(1), 29u);
}

TEST_F(ExternalClockTest, ClockBeforeStartCorrectsTempoAndIsKeptForTheFirstStep) {
    SyncExternalClock(clock_);
    EXPECT_EQ(Clock().songPosition, 0u);
    EXPECT_EQ(Clock().scaledTempo, kScaled500000 - 20 * kPerTick);
    EXPECT_NE(Clock().flags.load() & kSyncClockArrived, 0u);
    IncomingStart();
    EXPECT_EQ(Steps(1), 20u);
    EXPECT_EQ(Clock().scaledTempo, kScaled500000 - 20 * kPerTick);
}

TEST_F(ExternalClockTest, ClockThatMeetsAStepInProgressIsAppliedByTheNextStep) {
    IncomingStart();
    Steps(1);
    Clock().flags.fetch_or(kSyncStepInProgress); // the timer thread is mid-step
    SyncExternalClock(clock_);
    EXPECT_EQ(Clock().songPosition, 9u);
    EXPECT_EQ(Clock().scaledTempo, kScaled500000);
    Clock().flags.fetch_and(uint16_t(~kSyncStepInProgress));
    Steps(1);
    EXPECT_EQ(Clock().songPosition, 20u);
    EXPECT_EQ(Clock().clockMark, 20u);
    EXPECT_EQ(Clock().scaledTempo, kScaled500000 - 11 * kPerTick);
}

TEST_F(ExternalClockTest, ClockLeftByAStepInProgressStillCountsWhenTheNextClockComesFirst) {
    IncomingStart();
    Steps(1);
    Clock().flags.fetch_or(kSyncStepInProgress);
    SyncExternalClock(clock_);
    Clock().flags.fetch_and(uint16_t(~kSyncStepInProgress));
    SyncExternalClock(clock_); // before any timer step
    EXPECT_EQ(Clock().clockMark, 40u);
    EXPECT_EQ(Clock().songPosition, 40u);
    EXPECT_EQ(Clock().flags.load() & kSyncClockArrived, 0u);
}

// The input callback's clocks and the timer's steps on two threads: every
// clock moves the mark on exactly once.
TEST_F(ExternalClockTest, NoIncomingClockIsLostToAConcurrentStep) {
    IncomingStart();
    constexpr unsigned kClocks = 2000;
    std::atomic<bool> done{false};
    std::thread input([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (unsigned i = 0; i < kClocks; ++i) {
            SyncExternalClock(clock_);
            while ((Clock().flags.load() & kSyncClockArrived) &&
                   std::chrono::steady_clock::now() < limit) {
                std::this_thread::yield();
            }
        }
        done = true;
    });
    while (!done) SyncTick(clock_);
    input.join();
    EXPECT_EQ(Clock().clockMark, kClocks * 20);
    EXPECT_LE(Clock().songPosition, Clock().clockMark + 19);
}

// Through the device layer: an input opened on the clock with bit 17 starts,
// drives and stops it, and tempo changes made while it runs land in its queue.
TEST_F(ExternalClockTest, LinkedInputDrivesTheClockAndRecordsTempo) {
    (void)InPortRegisterClass();
    const uint32_t device = platform::virtual_midi::createInput("linked input");
    const MidiHandle input = InPortOpen(window_, uint16_t(device), clock_, 0x13320 | kPortRealTime);
    ASSERT_FALSE(MidiHandleIsError(input));
    ASSERT_EQ(Clock().linkedInput, MidiRecordOf<InPort>(input));
    ASSERT_EQ(InPortStart(input), 0u);
    SyncStart(clock_);

    ASSERT_TRUE(platform::virtual_midi::deliverShort(device, 0xFA, 0));
    EXPECT_NE(Clock().flags.load() & kSyncRunning, 0u);
    EXPECT_EQ(Steps(1), 9u);
    ASSERT_TRUE(platform::virtual_midi::deliverShort(device, 0xF8, 10));
    EXPECT_EQ(Clock().songPosition, 20u);
    EXPECT_EQ(Clock().clockMark, 20u);

    ASSERT_EQ(SyncSetTempo(clock_, 0x0927C0), kMidiOk);
    const InPort* port = MidiRecordOf<InPort>(input);
    ASSERT_EQ(port->writeIndex.load(), 1u);
    EXPECT_EQ(port->queue[0].time, 20u);
    EXPECT_EQ(MidiEventMessage(port->queue[0]), 0xC0270900u);

    ASSERT_TRUE(platform::virtual_midi::deliverShort(device, 0xFC, 20));
    EXPECT_EQ(Clock().flags.load() & kSyncRunning, 0u);
    EXPECT_EQ(Steps(3), 20u);
    (void)InPortClose(input);
    platform::virtual_midi::waitIdle();
    (void)TakePosted();
}

// A callback that read the input's clock link just before the clock's
// destruction cleared it still uses the clock: the destruction waits for it.
TEST_F(ExternalClockTest, DestructionWaitsForAnInputCallbackUsingTheClock) {
    (void)InPortRegisterClass();
    const uint32_t device = platform::virtual_midi::createInput("clock source");
    const MidiHandle input = InPortOpen(window_, uint16_t(device), clock_, 0x13320 | kPortRealTime);
    ASSERT_FALSE(MidiHandleIsError(input));
    InPort* port = MidiRecordOf<InPort>(input);
    port->callbacksAtClock.fetch_add(1);
    std::atomic<bool> destroyed{false};
    std::thread destroy([&] {
        EXPECT_EQ(SyncDestroy(clock_), 1u);
        destroyed = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (port->clock.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(Clock().mode, kSyncExternal); // still there for the callback
    port->callbacksAtClock.fetch_sub(1);
    destroy.join();
    EXPECT_TRUE(destroyed);
    clock_ = 0;
    EXPECT_EQ(port->clock.load(), nullptr);
    (void)InPortClose(input);
    platform::virtual_midi::waitIdle();
    (void)TakePosted();
}

} // namespace
