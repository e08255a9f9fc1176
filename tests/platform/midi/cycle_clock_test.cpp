#include "platform/midi/jack/cycle_clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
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

TEST(CycleClockTest, TellsWhenAFrameWasDueFromTheLeastLateCycle) {
    CycleClock clock(kRate);
    const std::vector<int64_t> latenessUs = {900, 40, 250};
    int64_t frame = (int64_t{1} << 32) - kPeriod; // the counter wraps within the cycles
    for (const int64_t lateness : latenessUs) {
        clock.cycleBegan(static_cast<uint32_t>(frame), dueNs(frame) + lateness * 1000);
        frame += kPeriod;
    }
    // The last cycle's own frames, one of the cycle before and one of the
    // next: each as late as the least late cycle, 40 us.
    for (const int64_t at :
         {frame - kPeriod, frame - kPeriod + 255, frame - 2 * kPeriod + 3, frame + 10}) {
        EXPECT_NEAR(clock.momentOf(static_cast<uint32_t>(at)), dueNs(at) + 40'000, 1)
            << "frame " << at;
    }
}

TEST(CycleClockTest, TakesUpANewSampleRateAtTheNextCycle) {
    CycleClock clock(kRate);
    int64_t frame = 0;
    for (; frame < kRate; frame += kPeriod) clock.cycleBegan(frame, dueNs(frame));
    // The driver starts again at twice the rate, its frames counting on.
    constexpr uint32_t kNewRate = 2 * kRate;
    const auto newDueNs = [&](int64_t f) {
        return 9'000'000'000 + std::llround(static_cast<double>(f - kRate) * 1e9 / kNewRate);
    };
    clock.setSampleRate(kNewRate);
    for (int cycle = 0; cycle < 10; ++cycle, frame += kPeriod) {
        clock.cycleBegan(static_cast<uint32_t>(frame), newDueNs(frame));
        const int64_t middle = newDueNs(frame + 7) + std::llround(1e9 / kNewRate / 2);
        EXPECT_EQ(static_cast<int32_t>(*clock.frameAt(middle) - static_cast<uint32_t>(frame + 7)),
                  0)
            << "cycle " << cycle;
        EXPECT_NEAR(clock.momentOf(static_cast<uint32_t>(frame + 7)), newDueNs(frame + 7), 1);
    }
}

// The rate changes under a reader on another thread: whatever it reads
// belongs to one rate and its own cycles, never the frames' length of one
// and the origin of the other.
TEST(CycleClockTest, AReaderNeverMixesTwoSampleRates) {
    struct Rate {
        uint32_t frames;
        int64_t frameZeroDueNs;
    };
    const Rate rates[] = {{kRate, 5'000'000'000}, {2 * kRate, 7'000'000'000}};
    constexpr int64_t kAsked = 12'000'000'000;
    CycleClock clock(kRate);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> mixed{0};
    std::thread reader([&] {
        while (!done.load()) {
            const auto frame = clock.frameAt(kAsked);
            if (!frame) continue;
            bool known = false;
            for (const Rate& rate : rates) {
                const auto truth =
                    static_cast<uint32_t>((kAsked - rate.frameZeroDueNs) *
                                          static_cast<int64_t>(rate.frames) / 1'000'000'000);
                known = known || std::abs(static_cast<int32_t>(*frame - truth)) <= 1;
            }
            if (!known) mixed.fetch_add(1);
        }
    });
    for (int cycle = 0; cycle < 20'000; ++cycle) {
        const Rate& rate = rates[cycle % 2];
        const int64_t frame = 480'000 + int64_t{cycle} * kPeriod;
        clock.setSampleRate(rate.frames);
        clock.cycleBegan(static_cast<uint32_t>(frame),
                         rate.frameZeroDueNs +
                             std::llround(static_cast<double>(frame) * 1e9 / rate.frames));
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(mixed.load(), 0u);
}

} // namespace
