// When the synthesizer's frames are due, learnt from when its renders begin,
// as drivers of different habits begin them.

#include "platform/midi/synth/render_clock.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::synth_backend::RenderClock;

constexpr double kRate = 48000;
constexpr int kBuffer = 128;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kStart = 7'000 * kMs; // when frame 0 is due
constexpr int kBuffersPerSecond = int(kRate) / kBuffer;

int64_t dueOnTime(int64_t frame, double rate = kRate, int64_t start = kStart) {
    return start + std::llround(double(frame) * 1e9 / rate);
}

const int64_t kBufferNs = dueOnTime(kBuffer) - kStart;

// When the clock has frame `frame` due.
int64_t dueAsTold(const RenderClock& clock, int64_t frame) {
    return clock.dueBefore(frame + clock.latencyFrames());
}

// Renders buffer after buffer, each `lateNs(n)` after buffer n is due.
// `check(n)` after each.
void renderBuffers(RenderClock& clock, int count, const std::function<int64_t(int)>& lateNs,
                   const std::function<void(int)>& check) {
    for (int n = 0; n < count; ++n) {
        const int64_t frame = int64_t(n) * kBuffer;
        clock.renderBegan(frame, kBuffer, dueOnTime(frame) + lateNs(n));
        check(n);
    }
}

TEST(RenderClock, TheLeastLateRenderMarksWhenTheFramesAreDue) {
    struct Case {
        const char* what;
        std::function<int64_t(int)> lateNs;
        int settledAfter; // renders
    };
    const Case cases[] = {
        {"on time", [](int) { return 0; }, 0},
        {"late by up to 2 ms, on time once in a hundred",
         [](int n) { return n % 100 == 0 ? 0 : 100'000 + (int64_t(n) * 7919) % 1'900'000; }, 0},
        {"two at once at the start, as a driver fills its buffer",
         [](int n) { return n == 0 ? kBufferNs : 0; }, 1},
        {"a sound server's period at once, then none",
         [](int n) { return (7 - n % 8) * kBufferNs; }, 7},
    };
    for (const Case& c : cases) {
        RenderClock clock(kRate);
        renderBuffers(clock, 4 * kBuffersPerSecond, c.lateNs, [&](int n) {
            if (n >= c.settledAfter) {
                ASSERT_EQ(dueAsTold(clock, 4800), dueOnTime(4800)) << c.what << ", render " << n;
            }
        });
        EXPECT_EQ(clock.latencyFrames(), kBuffer);
    }
}

TEST(RenderClock, RendersThatStayLateAreFollowedAndALateOneIsForgotten) {
    // How late the frames are as the clock has them, after a render.
    struct Check {
        int afterRender;
        int64_t leastNs, mostNs;
    };
    struct Case {
        const char* what;
        std::function<int64_t(int)> lateNs;
        std::vector<Check> checks;
    };
    constexpr int kStall = 2 * kBuffersPerSecond;
    constexpr int kHalfSecond = kBuffersPerSecond / 2;
    const Case cases[] = {
        {"one render 30 ms late",
         [](int n) { return n == kStall ? 30 * kMs : 0; },
         {{kStall, 0, 0}, {kStall + 1, 0, 0}, {kStall + kHalfSecond, 0, 0}}},
        {"a stall, then 20 ms later for good",
         [](int n) { return n >= kStall ? 20 * kMs : 0; },
         {{kStall, 0, 0},
          {kStall + kHalfSecond, 20 * kMs, 20 * kMs},
          {kStall + 3 * kHalfSecond, 20 * kMs, 20 * kMs}}},
        // Too little for a stall: followed once the earlier renders are forgotten.
        {"3 ms later for good",
         [](int n) { return n >= kStall ? 3 * kMs : 0; },
         {{kStall + kHalfSecond, 0, 0}, {kStall + 5 * kHalfSecond, 3 * kMs, 3 * kMs}}},
        // 100 parts in a million, 0.1 ms a second: the renders of the last
        // two seconds at most count.
        {"a sound card whose clock runs slow",
         [](int n) { return std::llround(double(n) * double(kBufferNs) * 1e-4); },
         {{6 * kBuffersPerSecond, 399'000, 600'000}}},
    };
    for (const Case& c : cases) {
        RenderClock clock(kRate);
        size_t next = 0;
        renderBuffers(clock, c.checks.back().afterRender + 1, c.lateNs, [&](int n) {
            if (n != c.checks[next].afterRender) return;
            const int64_t late = dueAsTold(clock, 4800) - dueOnTime(4800);
            EXPECT_GE(late, c.checks[next].leastNs) << c.what << ", render " << n;
            EXPECT_LE(late, c.checks[next].mostNs) << c.what << ", render " << n;
            ++next;
        });
        EXPECT_EQ(next, c.checks.size()) << c.what;
    }
}

TEST(RenderClock, ADriverThatChoseItsOwnRateStartsTheEstimateAfresh) {
    RenderClock clock(kRate);
    renderBuffers(
        clock, 100, [](int) { return 0; }, [](int) {});
    clock.setSampleRate(44100);
    // From frame 12800 on, at 44.1 kHz.
    const int64_t resumed = dueOnTime(100 * kBuffer);
    for (int64_t frame = 100 * kBuffer; frame < 200 * kBuffer; frame += kBuffer)
        clock.renderBegan(frame, kBuffer, dueOnTime(frame - 100 * kBuffer, 44100, resumed));
    // Nanoseconds are rounded at either end.
    EXPECT_NEAR(dueAsTold(clock, 300 * kBuffer), dueOnTime(200 * kBuffer, 44100, resumed), 1);
}

TEST(RenderClock, TheLatencyIsTheLargestBufferSoFar) {
    RenderClock clock(kRate);
    int64_t frame = 0;
    for (int frames : {128, 256, 64, 128}) {
        clock.renderBegan(frame, frames, dueOnTime(frame));
        frame += frames;
    }
    EXPECT_EQ(clock.latencyFrames(), 256);
    EXPECT_EQ(clock.dueBefore(frame + 256), dueOnTime(frame));
}

} // namespace
