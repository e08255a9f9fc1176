#include "midi/record/performance_ring.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

MidiEvent At(uint32_t time) {
    return {time, 0x92, 60, 100, 0};
}

std::vector<uint32_t> Times(const std::vector<MidiEvent>& events) {
    std::vector<uint32_t> times;
    for (const MidiEvent& event : events) times.push_back(event.time);
    return times;
}

TEST(PerformanceRingTest, AFullRingDropsAndCountsWhatFindsNoRoom) {
    PerformanceRing ring(3); // room for 4
    for (uint32_t time = 0; time < 10; ++time) EXPECT_EQ(ring.Push(At(time)), time < 4) << time;
    EXPECT_EQ(ring.Dropped(), 6u);
    std::vector<MidiEvent> taken;
    EXPECT_EQ(ring.TakeInto(taken), 4u);
    EXPECT_EQ(Times(taken), (std::vector<uint32_t>{0, 1, 2, 3}));
    // Emptied, it takes events again, its counts running on past the wrap.
    for (uint32_t time = 10; time < 13; ++time) EXPECT_TRUE(ring.Push(At(time)));
    EXPECT_EQ(ring.TakeInto(taken), 3u);
    EXPECT_EQ(Times(taken), (std::vector<uint32_t>{0, 1, 2, 3, 10, 11, 12}));
    EXPECT_EQ(ring.Dropped(), 6u);
    ring.Clear();
    EXPECT_EQ(ring.Dropped(), 0u);
    EXPECT_EQ(ring.TakeInto(taken), 0u);
}

// One thread pushes as fast as it can while another takes now and then: the
// writer never waits, and what it kept arrives whole and in order.
TEST(PerformanceRingTest, WriterAndReaderOnTwoThreads) {
    PerformanceRing ring(64);
    constexpr uint32_t kEvents = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t time = 0; time < kEvents; ++time) (void)ring.Push(At(time));
        done.store(true);
    });
    std::vector<MidiEvent> taken;
    while (!done.load()) {
        (void)ring.TakeInto(taken);
        std::this_thread::yield();
    }
    writer.join();
    (void)ring.TakeInto(taken);
    EXPECT_EQ(taken.size() + ring.Dropped(), kEvents);
    for (size_t i = 1; i < taken.size(); ++i) {
        ASSERT_LT(taken[i - 1].time, taken[i].time);
        ASSERT_EQ(MidiEventMessage(taken[i]), MidiEventMessage(At(0)));
    }
}

} // namespace
