// How punctual the periodic timer is, beside a naive thread that sleeps one
// relative period per call, both running at once.
//
//   bench_timer_lateness [seconds per period, default 10]
//
// Calls are placed on the grid origin + n x period, the origin read just before
// the timer is made. The earliest call's distance from its grid point is the
// start offset (the timer thread's start-up); lateness is measured above it.
// Drift is the mean period's deviation from the asked one.

#include "platform/timer/timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

int64_t nowNs(clockid_t clock = CLOCK_MONOTONIC) {
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Trace {
    std::vector<int64_t> wakeUps; // reserved up front: the callback must not allocate
    std::atomic<size_t> count{0};
    std::atomic<int64_t> threadCpuNs{0};
    std::atomic<int> policy{-1};
    int64_t origin = 0; // set before the first call

    explicit Trace(size_t capacity) : wakeUps(capacity) {}
    void record() {
        const size_t index = count.load(std::memory_order_relaxed);
        if (index < wakeUps.size()) {
            wakeUps[index] = nowNs();
            count.store(index + 1, std::memory_order_release);
        }
        threadCpuNs.store(nowNs(CLOCK_THREAD_CPUTIME_ID), std::memory_order_relaxed);
        policy.store(sched_getscheduler(0), std::memory_order_relaxed);
    }
};

void TimerCallback(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    reinterpret_cast<Trace*>(user)->record();
}

struct Figures {
    double startOffsetMs, medianMs, p99Ms, maxMs, driftPpm, cpuPercent;
    size_t calls, skipped;
};

// A timer on absolute deadlines may skip grid steps, so each call is placed on
// the last step before it; the naive loop means its n-th call for step n.
enum class Grid { lastStep, callIndex };

Figures analyse(const Trace& trace, int64_t periodNs, double seconds, Grid grid) {
    const size_t calls = trace.count.load(std::memory_order_acquire);
    std::vector<int64_t> lateness;
    std::vector<double> steps, times;
    size_t lastStep = 0, skipped = 0;
    for (size_t i = 0; i < calls; ++i) {
        const int64_t sinceOrigin = trace.wakeUps[i] - trace.origin;
        const size_t step = grid == Grid::callIndex ? i + 1 : size_t(sinceOrigin / periodNs);
        if (step > lastStep + 1) skipped += step - lastStep - 1;
        lastStep = step;
        lateness.push_back(sinceOrigin - int64_t(step) * periodNs);
        steps.push_back(double(step));
        times.push_back(double(sinceOrigin));
    }
    // A least-squares slope of wake-up time against grid step: the real period.
    double meanStep = 0, meanTime = 0;
    for (size_t i = 0; i < calls; ++i) {
        meanStep += steps[i] / double(calls);
        meanTime += times[i] / double(calls);
    }
    double covariance = 0, variance = 0;
    for (size_t i = 0; i < calls; ++i) {
        covariance += (steps[i] - meanStep) * (times[i] - meanTime);
        variance += (steps[i] - meanStep) * (steps[i] - meanStep);
    }
    const double slope = covariance / variance;
    std::sort(lateness.begin(), lateness.end());
    // The earliest call shows how far the timer's own start lies after the origin.
    const int64_t startOffset = lateness.front();
    for (int64_t& late : lateness) late -= startOffset;
    auto ms = [](int64_t ns) { return double(ns) / 1e6; };
    return Figures{ms(startOffset),
                   ms(lateness[lateness.size() / 2]),
                   ms(lateness[lateness.size() * 99 / 100]),
                   ms(lateness.back()),
                   (slope / double(periodNs) - 1.0) * 1e6,
                   100.0 * double(trace.threadCpuNs.load()) / (seconds * 1e9),
                   calls,
                   skipped};
}

void print(const char* name, const Figures& figures) {
    std::printf("  %-12s calls %6zu  skipped %3zu  start %.3f ms  lateness median %.4f ms  "
                "p99 %.4f ms  max %.4f ms  drift %+9.1f ppm  cpu %.2f %%\n",
                name, figures.calls, figures.skipped, figures.startOffsetMs, figures.medianMs,
                figures.p99Ms, figures.maxMs, figures.driftPpm, figures.cpuPercent);
}

void measure(uint32_t periodMs, double seconds) {
    const int64_t periodNs = int64_t(periodMs) * 1000000;
    const size_t capacity = size_t(seconds * 1000.0 / periodMs) + 16;
    Trace timerTrace(capacity), naiveTrace(capacity);
    std::atomic<bool> running{true};

    std::thread naive([&] {
        naiveTrace.origin = nowNs();
        while (running.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
            naiveTrace.record();
        }
    });
    platform::timeBeginPeriod(periodMs);
    timerTrace.origin = nowNs();
    const uint32_t id = platform::timeSetEvent(periodMs, periodMs, TimerCallback,
                                               uintptr_t(&timerTrace), platform::TIME_PERIODIC);
    if (id == 0) {
        std::fprintf(stderr, "timeSetEvent failed\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (void)platform::timeKillEvent(id);
    platform::timeEndPeriod(periodMs);
    running.store(false);
    naive.join();

    const Figures timer = analyse(timerTrace, periodNs, seconds, Grid::lastStep);
    const Figures baseline = analyse(naiveTrace, periodNs, seconds, Grid::callIndex);
    std::printf("period %u ms, %.0f s, timer thread %s\n", periodMs, seconds,
                timerTrace.policy.load() == SCHED_FIFO ? "SCHED_FIFO" : "normal priority");
    print("timer", timer);
    print("naive sleep", baseline);
    std::printf("  ratio naive/timer: p99 %.1fx  |drift| %.1fx\n", baseline.p99Ms / timer.p99Ms,
                std::fabs(baseline.driftPpm) / std::max(std::fabs(timer.driftPpm), 0.01));
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    measure(10, seconds);
    measure(1, seconds);
    return 0;
}
