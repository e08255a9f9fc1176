// How punctual the periodic timer is, beside a naive thread that sleeps one
// relative period per call, both running at once.
//
//   bench_timer_lateness [seconds per period, default 10]
//
// Lateness is measured from the grid first + n x period; the earliest call on
// that grid counts as on time, so the figures are the spread above the best
// wake-up. Drift is the mean period's deviation from the asked one.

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
    double medianMs, p99Ms, maxMs, driftPpm, cpuPercent;
    size_t calls, skipped;
};

// A timer on absolute deadlines may skip grid steps, so each call is placed on
// the nearest one; the naive loop means its n-th call for step n.
enum class Grid { nearestStep, callIndex };

Figures analyse(const Trace& trace, int64_t periodNs, double seconds, Grid grid) {
    const size_t calls = trace.count.load(std::memory_order_acquire);
    const int64_t first = trace.wakeUps[0];
    std::vector<int64_t> offsets; // lateness against first + n x period, n the nearest grid step
    std::vector<double> steps;
    int64_t earliest = 0;
    size_t lastStep = 0, skipped = 0;
    for (size_t i = 0; i < calls; ++i) {
        const int64_t sinceFirst = trace.wakeUps[i] - first;
        const size_t step =
            grid == Grid::callIndex ? i : size_t((sinceFirst + periodNs / 2) / periodNs);
        if (i > 0 && step > lastStep + 1) skipped += step - lastStep - 1;
        lastStep = step;
        offsets.push_back(sinceFirst - int64_t(step) * periodNs);
        earliest = std::min(earliest, offsets.back());
        steps.push_back(double(step));
    }
    // A least-squares slope of wake-up time against grid step: the real period.
    double meanStep = 0, meanTime = 0;
    for (size_t i = 0; i < calls; ++i) {
        meanStep += steps[i] / double(calls);
        meanTime += double(trace.wakeUps[i] - first) / double(calls);
    }
    double covariance = 0, variance = 0;
    for (size_t i = 0; i < calls; ++i) {
        covariance += (steps[i] - meanStep) * (double(trace.wakeUps[i] - first) - meanTime);
        variance += (steps[i] - meanStep) * (steps[i] - meanStep);
    }
    const double slope = covariance / variance;
    for (int64_t& offset : offsets) offset -= earliest;
    std::sort(offsets.begin(), offsets.end());
    auto ms = [](int64_t ns) { return double(ns) / 1e6; };
    return Figures{ms(offsets[offsets.size() / 2]),
                   ms(offsets[offsets.size() * 99 / 100]),
                   ms(offsets.back()),
                   (slope / double(periodNs) - 1.0) * 1e6,
                   100.0 * double(trace.threadCpuNs.load()) / (seconds * 1e9),
                   calls,
                   skipped};
}

void print(const char* name, const Figures& figures) {
    std::printf("  %-14s calls %6zu  skipped %3zu  median %.4f ms  p99 %.4f ms  max %.4f ms  "
                "drift %+9.1f ppm  cpu %.2f %%\n",
                name, figures.calls, figures.skipped, figures.medianMs, figures.p99Ms,
                figures.maxMs, figures.driftPpm, figures.cpuPercent);
}

void measure(uint32_t periodMs, double seconds) {
    const int64_t periodNs = int64_t(periodMs) * 1000000;
    const size_t capacity = size_t(seconds * 1000.0 / periodMs) + 16;
    Trace timerTrace(capacity), naiveTrace(capacity);
    std::atomic<bool> running{true};

    std::thread naive([&] {
        while (running.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
            naiveTrace.record();
        }
    });
    platform::timeBeginPeriod(periodMs);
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

    const Figures timer = analyse(timerTrace, periodNs, seconds, Grid::nearestStep);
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
