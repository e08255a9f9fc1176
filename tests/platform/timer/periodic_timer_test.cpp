#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Must be constructed on the thread that makes the timer, since caller is taken at construction.
// holdFor is not atomic and has to be set before the timer starts.
struct Probe {
    std::atomic<unsigned> calls{0};
    std::atomic<bool> inCallback{false};
    std::atomic<bool> onCallerThread{false};
    pthread_t caller = pthread_self();
    std::chrono::milliseconds holdFor{0};
    std::atomic<uint32_t> killSelfId{0};
    std::atomic<int> selfKillResult{-1};
};

// inCallback is raised first and lowered last, so a false value after a kill means that no call is
// under way. A call is counted on entry, so reaching a count does not mean that the last call has
// ended.
void Callback(uint32_t timerId, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    Probe& probe = *reinterpret_cast<Probe*>(user);
    probe.inCallback.store(true);
    if (pthread_equal(pthread_self(), probe.caller)) probe.onCallerThread.store(true);
    probe.calls.fetch_add(1);
    // A killSelfId of 0 matches no timer, because valid ids are not zero.
    if (probe.killSelfId.load() == timerId) probe.selfKillResult.store(int(timeKillEvent(timerId)));
    std::this_thread::sleep_for(probe.holdFor);
    probe.inCallback.store(false);
}

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Gives up silently after five seconds, so a caller that depends on the calls has to check the
// count itself.
void waitForCalls(const Probe& probe, unsigned calls) {
    const auto giveUp = Clock::now() + 5s;
    while (probe.calls.load() < calls && Clock::now() < giveUp) std::this_thread::sleep_for(1ms);
}

class PeriodicTimerTest : public ::testing::Test {
protected:
    void SetUp() override { manual_timer::enable(false); }
};

TEST_F(PeriodicTimerTest, CallsBackOnItsOwnThreadWithTheUserValue) {
    Probe probe;
    const uint32_t id = timeSetEvent(2, 2, Callback, uintptr_t(&probe), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    EXPECT_LE(id, 0xFFFFu);
    waitForCalls(probe, 5);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_GE(probe.calls.load(), 5u);
    EXPECT_FALSE(probe.onCallerThread.load());
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST_F(PeriodicTimerTest, AfterKillReturnsTheCallbackNeverRunsAgain) {
    Probe probe;
    probe.holdFor = 3ms; // kill often lands while a call is under way
    for (int round = 0; round < 5; ++round) {
        const uint32_t id = timeSetEvent(1, 1, Callback, uintptr_t(&probe), TIME_PERIODIC);
        ASSERT_NE(id, 0u);
        // The probe is shared by all rounds, so the target is counted from the present total: with
        // 7 calls so far, it waits for 9.
        waitForCalls(probe, probe.calls.load() + 2);
        ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        EXPECT_FALSE(probe.inCallback.load());
        const unsigned calls = probe.calls.load();
        // Ten periods pass here, enough for a surviving timer to show itself.
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(probe.calls.load(), calls);
    }
}

TEST_F(PeriodicTimerTest, ACallbackThatKillsItsOwnTimerStopsItWithoutDeadlock) {
    Probe probe;
    const uint32_t id = timeSetEvent(1, 1, Callback, uintptr_t(&probe), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    // The id is known only once timeSetEvent has returned, so early calls may run without killing
    // anything. That is why the loop below waits for the kill's result and not just for a call.
    probe.killSelfId.store(id);
    waitForCalls(probe, 1);
    const auto giveUp = Clock::now() + 5s;
    while (probe.selfKillResult.load() < 0 && Clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(probe.selfKillResult.load(), int(TIMERR_NOERROR));
    // Killing it again waits for that last call to finish, then finds nothing.
    (void)timeKillEvent(id);
    const unsigned calls = probe.calls.load();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(probe.calls.load(), calls);
}

TEST_F(PeriodicTimerTest, ALateCallDoesNotBunchUpTheMissedOnes) {
    struct Trace {
        Clock::time_point lastEnd{};
        std::atomic<unsigned> calls{0};
        std::atomic<unsigned> backToBack{0};
    };
    static Trace trace;
    static std::array<uintptr_t, 8> periods;
    trace.calls = 0;
    trace.backToBack = 0;
    TimerCallback hog = [](uint32_t, uint32_t, uintptr_t, uintptr_t stoodFor, uintptr_t) {
        const auto start = Clock::now();
        const unsigned call = trace.calls.fetch_add(1);
        if (call < periods.size()) periods[call] = stoodFor;
        if (call > 0 && start - trace.lastEnd < 500us) trace.backToBack.fetch_add(1);
        // The second call overruns three and a half periods.
        if (call == 1) std::this_thread::sleep_for(35ms);
        trace.lastEnd = Clock::now();
    };
    const uint32_t id = timeSetEvent(10, 10, hog, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    const auto giveUp = Clock::now() + 5s;
    while (trace.calls.load() < 6 && Clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_GE(trace.calls.load(), 6u);
    EXPECT_LT(trace.backToBack.load(), 2u);
    // The call after the overrun stands for the periods it missed, so a clock
    // can count them; the total stays the grid's.
    EXPECT_EQ(periods[0], 1u);
    EXPECT_GE(periods[2], 3u) << "the missed periods were not counted";
    EXPECT_LE(periods[2], 5u);
}

// Tick k is due at the call to timeSetEvent + k periods: neither the time the
// callback takes nor a late start of the timer's thread may push the ticks
// off that grid. The timer is made on a thread pinned to one processor, which
// it and three more threads keep busy for most of a period, so the timer's
// thread starts late; the callback takes three tenths of a period and unpins
// the thread.
TEST_F(PeriodicTimerTest, TicksKeepToTheGridCountedFromTheCall) {
    constexpr int64_t kPeriodNs = 10'000'000;
    constexpr unsigned kTicks = 30;
    struct Ticks {
        cpu_set_t everyProcessor;
        std::array<int64_t, kTicks> at{};
        std::atomic<unsigned> count{0};
    };
    static Ticks ticks;
    ticks.count = 0;
    ASSERT_EQ(sched_getaffinity(0, sizeof ticks.everyProcessor, &ticks.everyProcessor), 0);
    const TimerCallback record = [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
        const int64_t now = monotonicNs();
        const unsigned tick = ticks.count.load();
        if (tick == 0)
            (void)sched_setaffinity(0, sizeof ticks.everyProcessor, &ticks.everyProcessor);
        // Later ticks are dropped, which keeps the index in range and lets the count stop at
        // exactly kTicks.
        if (tick >= kTicks) return;
        ticks.at[tick] = now;
        // Raised after the slot is written, so a thread that reads 30 here also sees all 30 times.
        ticks.count.store(tick + 1);
        std::this_thread::sleep_for(3ms);
    };
    // The grid starts somewhere in the call.
    int64_t before = 0, after = 0;
    uint32_t id = 0;
    std::thread maker([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        // New threads inherit this mask, so it has to be set before the busy threads and the timer
        // are made.
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
        // Starts at the maximum so that the threads spin until the real end, 7 ms after the call
        // began, is known.
        std::atomic<int64_t> busyUntil{INT64_MAX};
        const auto keepBusy = [&busyUntil] {
            while (monotonicNs() < busyUntil.load()) {
            }
        };
        std::vector<std::thread> busy(3);
        for (std::thread& thread : busy) thread = std::thread(keepBusy);
        before = monotonicNs();
        id = timeSetEvent(10, 10, record, 0, TIME_PERIODIC);
        after = monotonicNs();
        busyUntil = before + kPeriodNs * 7 / 10;
        keepBusy();
        for (std::thread& thread : busy) thread.join();
    });
    maker.join();
    ASSERT_NE(id, 0u);
    const auto giveUp = Clock::now() + 10s;
    while (ticks.count.load() < kTicks && Clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    ASSERT_EQ(ticks.count.load(), kTicks);
    EXPECT_GE(ticks.at[0], before + kPeriodNs) << "the first tick came early";
    // A late wake-up drops the deadlines it missed: each tick is measured
    // against the last deadline before it.
    std::array<int64_t, kTicks> lateness{};
    // With 10 ms periods, a tick 40.3 ms after the start counts as 0.3 ms late, even if the one
    // due at 30 ms was dropped.
    for (unsigned k = 0; k < kTicks; ++k) lateness[k] = (ticks.at[k] - before) % kPeriodNs;
    std::sort(lateness.begin(), lateness.end());
    // The true start lies between before and after, so that span is allowed on top of 2 ms. A grid
    // counted from a thread that started 7 ms late would put the median near 7 ms and fail. The
    // median lets a few slow wake-ups pass.
    EXPECT_LT(lateness[kTicks / 2], (after - before) + kPeriodNs / 5)
        << "half the ticks are more than a fifth of a period off the grid";
}

TEST_F(PeriodicTimerTest, SeveralTimersRunSideBySide) {
    Probe first, second;
    const uint32_t a = timeSetEvent(1, 1, Callback, uintptr_t(&first), TIME_PERIODIC);
    const uint32_t b = timeSetEvent(2, 2, Callback, uintptr_t(&second), TIME_PERIODIC);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    // Each timer carries its own probe as the user value, so neither count can be filled by the
    // other timer.
    waitForCalls(first, 3);
    waitForCalls(second, 3);
    EXPECT_EQ(timeKillEvent(a), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(b), TIMERR_NOERROR);
    EXPECT_GE(first.calls.load(), 3u);
    EXPECT_GE(second.calls.load(), 3u);
}

// A key wakes the clock's timer between its periods: the wake runs the
// callback at once, as TIMER_WAKE, and the periods keep their grid.
TEST_F(PeriodicTimerTest, AWakeRunsTheCallbackBetweenPeriods) {
    struct Calls {
        std::atomic<unsigned> periods{0};
        std::atomic<unsigned> wakes{0};
        std::atomic<int64_t> wokenAt{0};
    };
    static Calls calls;
    calls.periods = 0;
    calls.wakes = 0;
    const TimerCallback count = [](uint32_t, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
        if (message == TIMER_WAKE) {
            calls.wokenAt.store(monotonicNs());
            calls.wakes.fetch_add(1);
        } else {
            calls.periods.fetch_add(1);
        }
    };
    // Long enough a period that a wake answered by the next one is seen as late.
    const uint32_t id = timeSetEvent(1000, 1000, count, 0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(50ms);
    const int64_t asked = monotonicNs();
    EXPECT_TRUE(timeWakeEvent(id));
    const auto giveUp = Clock::now() + 5s;
    while (calls.wakes.load() == 0 && Clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    const unsigned periodsBy = calls.periods.load();
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(calls.wakes.load(), 1u);
    EXPECT_EQ(periodsBy, 0u) << "the wake waited for a period";
    EXPECT_LT(calls.wokenAt.load() - asked, 500'000'000) << "the wake waited for a period";
    EXPECT_FALSE(timeWakeEvent(id)) << "a killed timer cannot be woken";
}

TEST(TimeGetTime, CountsMilliseconds) {
    const uint32_t before = timeGetTime();
    std::this_thread::sleep_for(20ms);
    // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFF0 to 0x4 still gives 20.
    const uint32_t elapsed = timeGetTime() - before;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 2000u);
}

} // namespace
