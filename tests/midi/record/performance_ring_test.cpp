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

std::vector<MidiEvent> Message(uint32_t time, uint32_t bytes) {
    std::vector<MidiEvent> message{{time, 0xF0, 0xF0, 0, 0}};
    while (message.size() + 1 < bytes) message.push_back({time, 0xF0, 0x11, 0, 0});
    message.push_back({time, 0xF0, 0xF7, 0, 0});
    return message;
}

std::vector<uint8_t> Bytes(const std::vector<MidiEvent>& events) {
    std::vector<uint8_t> bytes;
    for (const MidiEvent& event : events) bytes.push_back(event.data1);
    return bytes;
}

// A message goes in whole when it ends, with the notes that went out while
// it did before it; one that does not fit, or never ends, is dropped whole
// and counted, and the events after it are kept.
TEST(PerformanceRingTest, SystemExclusiveMessagesGoInWholeOrNotAtAll) {
    PerformanceRing ring(16);
    const std::vector<MidiEvent> fits = Message(5, 6);
    for (size_t n = 0; n < fits.size(); ++n) {
        EXPECT_TRUE(ring.Push(fits[n]));
        if (n == 2) {
            EXPECT_TRUE(ring.Push(At(6)));
        }
    }
    std::vector<MidiEvent> taken;
    EXPECT_EQ(ring.TakeInto(taken), 7u);
    EXPECT_EQ(Times(taken), (std::vector<uint32_t>{6, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(Bytes(taken), (std::vector<uint8_t>{60, 0xF0, 0x11, 0x11, 0x11, 0x11, 0xF7}));

    struct Case {
        const char* what;
        uint32_t waiting; // events not yet taken when the message ends
        uint32_t bytes;
    } cases[] = {{"no room left for the whole", 12, 6}, {"longer than the ring", 0, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ring.Clear();
        taken.clear();
        for (uint32_t n = 0; n < c.waiting; ++n) EXPECT_TRUE(ring.Push(At(n)));
        const std::vector<MidiEvent> message = Message(20, c.bytes);
        for (size_t n = 0; n + 1 < message.size(); ++n) EXPECT_TRUE(ring.Push(message[n]));
        EXPECT_FALSE(ring.Push(message.back()));
        EXPECT_EQ(ring.Dropped(), c.bytes);
        EXPECT_TRUE(ring.Push(At(30)));
        EXPECT_EQ(ring.TakeInto(taken), c.waiting + 1);
        EXPECT_EQ(taken.back().time, 30u);
    }

    // Cut off by the next message, or by the end of the take.
    ring.Clear();
    taken.clear();
    const std::vector<MidiEvent> cut = Message(40, 5);
    for (size_t n = 0; n < 3; ++n) EXPECT_TRUE(ring.Push(cut[n]));
    for (const MidiEvent& byte : Message(41, 4)) (void)ring.Push(byte);
    EXPECT_TRUE(ring.Push(cut[0]));
    ring.DropOpenMessage();
    EXPECT_EQ(ring.Dropped(), 3u + 1u);
    EXPECT_EQ(ring.TakeInto(taken), 4u);
    EXPECT_EQ(Bytes(taken), (std::vector<uint8_t>{0xF0, 0x11, 0x11, 0xF7}));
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
