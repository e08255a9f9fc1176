// How punctual the periodic timer is, beside a plain clock_nanosleep loop on
// absolute deadlines at the same priority, both running at once.
//
//   bench_timer_lateness [seconds per period, default 10]
//
// Deadlines are origin + k x period (k = 1, 2, ...), the origin read just
// before the call that starts the timer (timeSetEvent, or the loop thread's
// creation). A call answers every deadline that passed since the call before
// it and is late by the time since the earliest of them; a call that answers
// more than one is a stall, and the periods it jumped are lost; a call that
// answers none is early. (A timer that counts its deadlines from a later
// origin than its start call shows a call late by the rest of a period as a
// stall, and the call after it as early.) Both skip the deadlines a late call
// has passed rather than catch up in a burst.

#include "bench/percentiles.h"
#include "bench/run_seconds.h"
#include "platform/timer/timer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <thread>
#include <time.h>
#include <utility>
#include <vector>

namespace {

int64_t NowNs(clockid_t clock = CLOCK_MONOTONIC) {
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Trace {
    std::vector<int64_t> wakeUps; // reserved up front: the callback must not allocate
    std::atomic<size_t> count{0};
    std::atomic<int64_t> threadCpuNs{0};
    std::atomic<int> policy{-1};
    std::atomic<int> priority{0};
    int64_t origin = 0; // set before the first call

    explicit Trace(size_t capacity) : wakeUps(capacity) {}
    void Record() {
        const int64_t now = NowNs();
        const size_t index = count.load(std::memory_order_relaxed);
        if (index == 0) {
            sched_param param{};
            int threadPolicy = 0;
            pthread_getschedparam(pthread_self(), &threadPolicy, &param);
            priority.store(param.sched_priority, std::memory_order_relaxed);
            policy.store(threadPolicy, std::memory_order_relaxed);
        }
        if (index < wakeUps.size()) {
            wakeUps[index] = now;
            count.store(index + 1, std::memory_order_release);
        }
        threadCpuNs.store(NowNs(CLOCK_THREAD_CPUTIME_ID), std::memory_order_relaxed);
    }
};

void TimerCallback(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    reinterpret_cast<Trace*>(user)->Record();
}

// The peer a careful programmer would write: absolute deadlines on
// CLOCK_MONOTONIC, the timer thread's scheduling and timer slack.
struct Loop {
    Trace& trace;
    int64_t periodNs;
    int policy;
    int priority;
    std::atomic<bool> running{true};

    static void* Run(void* argument) {
        Loop& loop = *static_cast<Loop*>(argument);
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        sched_param param{};
        param.sched_priority = loop.priority;
        if (pthread_setschedparam(pthread_self(), loop.policy, &param) != 0)
            std::fprintf(stderr, "the loop could not take the timer thread's priority\n");
        int64_t deadline = loop.trace.origin + loop.periodNs;
        while (loop.running.load(std::memory_order_relaxed)) {
            const timespec wake{time_t(deadline / 1000000000), long(deadline % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
            }
            loop.trace.Record();
            deadline += loop.periodNs;
            const int64_t now = NowNs();
            if (now >= deadline) deadline += ((now - deadline) / loop.periodNs + 1) * loop.periodNs;
        }
        return nullptr;
    }
};

struct Stall {
    double atSeconds, gapMs;
    int64_t lost;
};

struct Figures {
    size_t calls = 0, early = 0;
    Percentiles latenessMs;
    double largestGapMs = 0, cpuPercent = 0;
    int64_t lost = 0;
    std::vector<Stall> stalls;
};

double Ms(int64_t ns) {
    return double(ns) / 1e6;
}

Figures Analyse(const Trace& trace, int64_t periodNs, double seconds) {
    Figures figures;
    figures.calls = trace.count.load(std::memory_order_acquire);
    std::vector<double> latenessMs;
    int64_t answered = 0; // the last deadline a call has answered
    int64_t previous = trace.origin;
    int64_t largestGap = 0;
    for (size_t i = 0; i < figures.calls; ++i) {
        const int64_t at = trace.wakeUps[i];
        const int64_t passed = (at - trace.origin) / periodNs;
        if (i > 0) largestGap = std::max(largestGap, at - previous);
        if (passed <= answered) {
            ++figures.early; // no deadline came since the call before
        } else {
            latenessMs.push_back(Ms(at - (trace.origin + (answered + 1) * periodNs)));
            if (passed > answered + 1) {
                figures.stalls.push_back(
                    {double(at - trace.origin) / 1e9, Ms(at - previous), passed - answered - 1});
                figures.lost += passed - answered - 1;
            }
            answered = passed;
        }
        previous = at;
    }
    figures.latenessMs = PercentilesOf(std::move(latenessMs));
    figures.largestGapMs = Ms(largestGap);
    figures.cpuPercent = 100.0 * double(trace.threadCpuNs.load()) / (seconds * 1e9);
    return figures;
}

void Print(const char* name, const Figures& f) {
    std::printf("  %-14s %6zu %9.4f %9.4f %9.4f %11.3f %7zu %5lld %6zu %7.2f\n", name, f.calls,
                f.latenessMs.median, f.latenessMs.p99, f.latenessMs.max, f.largestGapMs,
                f.stalls.size(), static_cast<long long>(f.lost), f.early, f.cpuPercent);
}

void PrintStalls(const char* name, const Figures& f) {
    if (f.stalls.empty()) return;
    std::printf("  stalls of the %s (at s: gap ms, periods lost):", name);
    for (size_t i = 0; i < f.stalls.size(); ++i) {
        std::printf("%s %.3f: %.3f, %lld", i % 6 == 0 ? "\n   " : ";", f.stalls[i].atSeconds,
                    f.stalls[i].gapMs, static_cast<long long>(f.stalls[i].lost));
    }
    std::printf("\n");
}

const char* PolicyName(int policy) {
    switch (policy) {
    case SCHED_FIFO:
        return "SCHED_FIFO";
    case SCHED_RR:
        return "SCHED_RR";
    default:
        return "normal";
    }
}

void Measure(uint32_t periodMs, double seconds) {
    const int64_t periodNs = int64_t(periodMs) * 1000000;
    const size_t capacity = size_t(seconds * 1000.0 / periodMs) + 16;
    Trace timerTrace(capacity), loopTrace(capacity);

    (void)platform::timeBeginPeriod(periodMs);
    timerTrace.origin = NowNs();
    const uint32_t id = platform::timeSetEvent(periodMs, periodMs, TimerCallback,
                                               uintptr_t(&timerTrace), platform::TIME_PERIODIC);
    if (id == 0) {
        std::fprintf(stderr, "timeSetEvent failed\n");
        std::exit(1);
    }
    // The loop takes the priority the timer thread got; it starts a period
    // or so later, on a grid of its own.
    while (timerTrace.count.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    Loop loop{loopTrace, periodNs, timerTrace.policy.load(), timerTrace.priority.load()};
    pthread_t loopThread{};
    loopTrace.origin = NowNs();
    if (pthread_create(&loopThread, nullptr, Loop::Run, &loop) != 0) {
        std::fprintf(stderr, "the loop thread could not start\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (void)platform::timeKillEvent(id);
    (void)platform::timeEndPeriod(periodMs);
    loop.running.store(false);
    pthread_join(loopThread, nullptr);

    const Figures timer = Analyse(timerTrace, periodNs, seconds);
    const Figures baseline = Analyse(loopTrace, periodNs, seconds);
    std::printf("period %u ms, %.0f s; timer thread %s %d, loop %s %d\n", periodMs, seconds,
                PolicyName(timerTrace.policy.load()), timerTrace.priority.load(),
                PolicyName(loopTrace.policy.load()), loopTrace.priority.load());
    std::printf("  %-14s %6s %9s %9s %9s %11s %7s %5s %6s %7s\n", "", "calls", "median", "p99",
                "max", "largest gap", "stalls", "lost", "early", "cpu %");
    Print("timer", timer);
    Print("nanosleep loop", baseline);
    std::printf("  timer minus loop: median %+.4f ms  p99 %+.4f ms  max %+.4f ms;  timer/loop p99 "
                "%.2fx\n",
                timer.latenessMs.median - baseline.latenessMs.median,
                timer.latenessMs.p99 - baseline.latenessMs.p99,
                timer.latenessMs.max - baseline.latenessMs.max,
                baseline.latenessMs.p99 > 0 ? timer.latenessMs.p99 / baseline.latenessMs.p99 : 0.0);
    PrintStalls("timer", timer);
    PrintStalls("loop", baseline);
}

} // namespace

int main(int argc, char** argv) {
    const double seconds =
        RunSeconds(argc, argv, 10.0, "bench_timer_lateness [seconds per period]");
    std::printf("lateness in ms against absolute deadlines from the start call; largest gap "
                "between calls in ms\n");
    Measure(10, seconds);
    Measure(1, seconds);
    return 0;
}
