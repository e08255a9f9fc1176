/*
 * Drives periodic timers by hand, so that callbacks run only when a test calls fire, fireAll or
 * fireWakes. The fixture switches manual timing on, and Record, the callback of its timers, logs
 * each call in file-wide vectors that SetUp clears. The tests check firing order, killing from
 * inside a callback, refused arguments, the manual clock and wakes. The last test stands outside
 * the fixture and checks the period limits.
 */
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"

#include <gtest/gtest.h>
#include <vector>

using namespace platform;

namespace {

struct Firing {
    uint32_t timerId;
    uintptr_t user;
};

std::vector<Firing> firings;
uint32_t killOnFire = 0; // a timer id the next callback kills

std::vector<uint32_t> messages;

void Record(uint32_t timerId, uint32_t message, uintptr_t user, uintptr_t, uintptr_t) {
    firings.push_back({timerId, user});
    messages.push_back(message);
    // Runs inside the timer's own callback, so the kill happens while fire or fireAll is still
    // under way. Clearing the id makes it a single kill; a second attempt would return
    // TIMERR_NOCANDO and fail the expectation.
    if (killOnFire) {
        EXPECT_EQ(timeKillEvent(killOnFire), TIMERR_NOERROR);
        killOnFire = 0;
    }
}

class ManualTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manual_timer::enable(true);
        firings.clear();
        messages.clear();
        killOnFire = 0;
    }
    void TearDown() override {
        // The result is ignored because a test may already have killed some of these. The count
        // after it shows that no timer leaks into the next test.
        for (uint32_t id : made) (void)timeKillEvent(id);
        EXPECT_EQ(manual_timer::count(), 0u);
        manual_timer::enable(false);
    }
    uint32_t make(uintptr_t user) {
        // A period of 10 ms; the clock tests rely on it when they expect 10'000'000 ns after one
        // firing.
        const uint32_t id = timeSetEvent(10, 10, Record, user, TIME_PERIODIC);
        made.push_back(id);
        return id;
    }
    std::vector<uint32_t> made;
};

TEST_F(ManualTimerTest, FiresOnlyWhenToldInCreationOrder) {
    const uint32_t first = make(100);
    const uint32_t second = make(200);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_LE(second, 0xFFFFu); // callers keep ids in 16 bits
    EXPECT_EQ(manual_timer::count(), 2u);
    EXPECT_TRUE(firings.empty());

    EXPECT_EQ(manual_timer::fireAll(), 2u);
    ASSERT_EQ(firings.size(), 2u);
    EXPECT_EQ(firings[0].timerId, first);
    EXPECT_EQ(firings[0].user, 100u);
    EXPECT_EQ(firings[1].timerId, second);
    EXPECT_EQ(firings[1].user, 200u);

    EXPECT_TRUE(manual_timer::fire(second));
    EXPECT_EQ(firings.back().timerId, second);
    EXPECT_EQ(firings.size(), 3u);
}

TEST_F(ManualTimerTest, AKilledTimerNeverFiresAgain) {
    const uint32_t id = make(1);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
    EXPECT_FALSE(manual_timer::fire(id));
    EXPECT_EQ(manual_timer::fireAll(), 0u);
    EXPECT_TRUE(firings.empty());
}

TEST_F(ManualTimerTest, ACallbackMayKillItselfOrALaterTimer) {
    const uint32_t first = make(1);
    const uint32_t second = make(2);
    killOnFire = second;
    // The first timer's callback kills the second before its turn, so fireAll must skip it and
    // report 1, not 2.
    EXPECT_EQ(manual_timer::fireAll(), 1u);
    ASSERT_EQ(firings.size(), 1u);
    EXPECT_EQ(firings[0].timerId, first);

    killOnFire = first;
    // Here the timer kills itself: fire still reports success, since the callback did run, and no
    // timer is left.
    EXPECT_TRUE(manual_timer::fire(first));
    EXPECT_EQ(manual_timer::count(), 0u);
}

TEST_F(ManualTimerTest, ATimerMadeManualStaysManualAfterManualTimingEnds) {
    const uint32_t id = make(1);
    // The timer was made while manual timing was on, and that decides how it is driven for the
    // rest of its life; switching the mode off neither kills it nor stops fire from reaching it.
    manual_timer::enable(false);
    EXPECT_TRUE(manual_timer::fire(id));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(firings.size(), 1u);
}

TEST_F(ManualTimerTest, RefusesWhatThePeriodicTimerRefuses) {
    struct Case {
        uint32_t delay, resolution;
        TimerCallback callback;
        uint32_t flags;
    } cases[] = {
        {10, 10, nullptr, TIME_PERIODIC},
        {10, 10, Record, TIME_ONESHOT},
        {10, 5, Record, TIME_PERIODIC},
        {0, 0, Record, TIME_PERIODIC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeSetEvent(c.delay, c.resolution, c.callback, 0, c.flags), 0u)
            << c.delay << "/" << c.resolution;
    EXPECT_EQ(manual_timer::count(), 0u);
    // 0 is what timeSetEvent returns on refusal, so it must never pass for a live timer.
    EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
}

// Manual time is what due times are counted in under test: it starts at 0
// and moves only as timers fire, each to its own count of periods.
TEST_F(ManualTimerTest, TimeMovesOnlyAsTimersFire) {
    EXPECT_EQ(timeGetTimeNs(), 0);
    const uint32_t tens = make(1);
    const uint32_t ones = timeSetEvent(1, 1, Record, 2, TIME_PERIODIC);
    // Made without make(), so it has to be listed here for TearDown to kill it.
    made.push_back(ones);
    EXPECT_TRUE(manual_timer::fire(tens));
    EXPECT_EQ(timeGetTimeNs(), 10'000'000);
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(manual_timer::fire(ones));
    EXPECT_EQ(timeGetTimeNs(), 10'000'000) << "5 ms of the other timer is no later than 10 ms";
    // Twelve firings of 1 ms in all now put this timer at 12 ms, past the 10 ms of the other. The
    // clock shows the furthest any timer has come, not the sum, which would be 22 ms.
    for (int n = 0; n < 7; ++n) EXPECT_TRUE(manual_timer::fire(ones));
    EXPECT_EQ(timeGetTimeNs(), 12'000'000);
    manual_timer::enable(true);
    EXPECT_EQ(timeGetTimeNs(), 0) << "enabling starts manual time afresh";
}

TEST_F(ManualTimerTest, AWakeWaitsForFireWakesAndComesOnce) {
    const uint32_t id = make(7);
    EXPECT_TRUE(timeWakeEvent(id));
    // The second request comes while the first is still waiting and merges with it, so fireWakes
    // reports 1 and then 0.
    EXPECT_TRUE(timeWakeEvent(id));
    EXPECT_TRUE(firings.empty()) << "nothing runs before the test says so";
    EXPECT_EQ(manual_timer::fireWakes(), 1u);
    EXPECT_EQ(messages, std::vector<uint32_t>{TIMER_WAKE});
    EXPECT_EQ(manual_timer::fireWakes(), 0u);
    EXPECT_TRUE(manual_timer::fire(id));
    EXPECT_EQ(messages.back(), TIMER_PERIOD);
    EXPECT_EQ(timeGetTimeNs(), 10'000'000) << "a wake does not move time";
    EXPECT_FALSE(timeWakeEvent(0x7FFF)) << "no such timer";
}

TEST(TimerCaps, OneMillisecondIsTheShortestPeriod) {
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.periodMin, 1u);
    EXPECT_GE(caps.periodMax, 1000u);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    // A period of zero lies below the minimum of 1 and is refused, so it needs no matching
    // timeEndPeriod.
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

} // namespace
