#include "platform/midi/jack/cycle_clock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::jack_backend::CycleClock;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kPeriod = 256;
constexpr double kNsPerFrame = 1e9 / kRate;
constexpr int64_t kAnchorNs = 5'000'000'000; // when frame 0 was due

// When a frame is due on a card whose clock runs `ppm` slow.
int64_t dueNs(int64_t frame, double ppm = 0) {
    return kAnchorNs + std::llround(static_cast<double>(frame) * kNsPerFrame * (1 + ppm * 1e-6));
}

// Frames between what the clock says and the truth, halfway through a frame
// that is due at the given time.
int64_t errorAt(const CycleClock& clock, int64_t frame, int64_t frameDueNs) {
    const int64_t middle = frameDueNs + std::llround(kNsPerFrame / 2);
    return static_cast<int32_t>(*clock.frameAt(middle) - static_cast<uint32_t>(frame));
}

TEST(CycleClockTest, KnowsNoFrameBeforeTheFirstCycle) {
    CycleClock clock(kRate);
    EXPECT_FALSE(clock.frameAt(kAnchorNs).has_value());
}

TEST(CycleClockTest, TakesTheLeastLateCycleFromTheFirstOnAndIgnoresLateOnes) {
    CycleClock clock(kRate);
    // A client's first cycles run late as it activates; then the usual wake-up
    // lateness, and a cycle held up by a busy machine.
    const std::vector<int64_t> latenessUs = {3000, 900, 40, 250, 5000, 120, 60};
    const int64_t firstFrame = 48000;
    int64_t least = INT64_MAX;
    for (size_t k = 0; k < latenessUs.size(); ++k) {
        const int64_t frame = firstFrame + static_cast<int64_t>(k * kPeriod);
        clock.cycleBegan(static_cast<uint32_t>(frame), dueNs(frame) + latenessUs[k] * 1000);
        least = std::min(least, latenessUs[k]);
        // A cycle late by L makes the clock behind by L, never ahead.
        const int64_t behind = std::llround(least * 1000 / kNsPerFrame);
        EXPECT_NEAR(errorAt(clock, frame + 100, dueNs(frame + 100)), -behind, 1)
            << "after cycle " << k;
    }
}

TEST(CycleClockTest, FollowsACardClockThatRunsSlow) {
    constexpr double kPpm = 100;
    CycleClock clock(kRate);
    int64_t worst = 0;
    for (int64_t frame = 0; frame < 30 * kRate; frame += kPeriod) {
        clock.cycleBegan(static_cast<uint32_t>(frame), dueNs(frame, kPpm) + 30'000);
        const int64_t middle = frame + kPeriod / 2;
        worst = std::max(worst, std::abs(errorAt(clock, middle, dueNs(middle, kPpm))));
    }
    // The least late cycle of the last one to two seconds: 100 ppm of two
    // seconds is 10 frames. Without forgetting old cycles, 30 s would make 144.
    EXPECT_LE(worst, 12);
}

TEST(CycleClockTest, CountsOnPastTheWrapOfJacksFrameCounter) {
    CycleClock clock(kRate);
    const int64_t start = (int64_t{1} << 32) - 10 * kPeriod;
    for (int64_t frame = start; frame < start + 20 * kPeriod; frame += kPeriod) {
        clock.cycleBegan(static_cast<uint32_t>(frame), dueNs(frame));
        EXPECT_EQ(errorAt(clock, frame + 7, dueNs(frame + 7)), 0) << "at frame " << frame;
    }
    EXPECT_EQ(errorAt(clock, start + 20 * kPeriod, dueNs(start + 20 * kPeriod)), 0);
}

TEST(CycleClockTest, StartsAfreshWhenAnXrunHasSetTheFramesAgainstTheClockAnew) {
    CycleClock clock(kRate);
    int64_t frame = 0;
    for (; frame < kRate; frame += kPeriod) clock.cycleBegan(frame, dueNs(frame));
    // The driver fell behind and counts on from now: every frame is due later.
    constexpr int64_t kShiftNs = 3'300'000;
    clock.restart();
    for (int cycle = 0; cycle < 10; ++cycle, frame += kPeriod) {
        clock.cycleBegan(static_cast<uint32_t>(frame), dueNs(frame) + kShiftNs);
        EXPECT_EQ(errorAt(clock, frame + 7, dueNs(frame + 7) + kShiftNs), 0) << "cycle " << cycle;
    }
}

} // namespace
