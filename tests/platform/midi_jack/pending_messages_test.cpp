/*
 * Checks the queue of stamped messages that wait to go out: the soonest stamp leaves first, and
 * equal stamps leave in the order they were pushed. The tests push messages whose key byte marks
 * them, drain the queue through soonest and popSoonest, and compare what comes out. They cover the
 * wrap of the 32-bit stamp, a full queue, and keepIf changing stamps in place.
 */
#include "platform/midi/jack/pending_messages.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::jack_backend::PendingMessage;
using platform::jack_backend::PendingMessages;

PendingMessage stampedWith(uint32_t stamp, uint8_t key) {
    return {stamp, {0x90, key, 1}, 3};
}

// Empties the queue as it reads, so a test can call it once per filling. The key sits in bytes[1],
// where stampedWith put it.
std::vector<uint8_t> keysInTheOrderTheyGo(PendingMessages& pending) {
    std::vector<uint8_t> keys;
    for (; !pending.empty(); pending.popSoonest()) keys.push_back(pending.soonest().bytes[1]);
    return keys;
}

TEST(PendingMessagesTest, TheSoonestGoesFirstAndOfTheSameStampTheOneTakenFirst) {
    constexpr uint32_t kTop = 0xFFFFFF00; // 256 frames before the counter wraps
    struct Case {
        const char* what;
        std::vector<PendingMessage> taken;
        std::vector<uint8_t> keys;
    };
    // In the wrap case the stamps run 0xFFFFFF00, 0xFFFFFF80, 0x10, 0x20 in time, though the last
    // two are the smaller numbers. A plain comparison would let key 4 go first; the expected order
    // is 2, 3, 4, 1.
    const Case cases[] = {
        {"in order", {stampedWith(10, 1), stampedWith(20, 2), stampedWith(30, 3)}, {1, 2, 3}},
        {"a key due before the accompaniment taken ahead of it",
         {stampedWith(500, 1), stampedWith(980, 2), stampedWith(20, 3), stampedWith(740, 4)},
         {3, 1, 4, 2}},
        {"the same stamp keeps the order taken",
         {stampedWith(7, 1), stampedWith(5, 2), stampedWith(7, 3), stampedWith(5, 4),
          stampedWith(7, 5)},
         {2, 4, 1, 3, 5}},
        {"across the wrap of the frame count",
         {stampedWith(0x20, 1), stampedWith(kTop, 2), stampedWith(kTop + 0x80, 3),
          stampedWith(0x10, 4)},
         {2, 3, 4, 1}},
    };
    for (const Case& c : cases) {
        PendingMessages pending;
        for (const auto& message : c.taken) ASSERT_TRUE(pending.push(message)) << c.what;
        EXPECT_EQ(keysInTheOrderTheyGo(pending), c.keys) << c.what;
    }
}

TEST(PendingMessagesTest, KeepsItsOrderWhileFullAndTakingAgain) {
    PendingMessages pending;
    // Stamps that come round again and again: equal ones must keep the order
    // they were taken in however the heap was reshaped by the pops between.
    for (uint32_t n = 0; n < PendingMessages::kCapacity; ++n) {
        ASSERT_TRUE(pending.push(stampedWith(n % 7, static_cast<uint8_t>(n / 7 % 128))));
    }
    EXPECT_TRUE(pending.full());
    // A full queue must refuse even a message that would be among the soonest, and the count at
    // the end shows that the refusal cost none of those held.
    EXPECT_FALSE(pending.push(stampedWith(0, 0)));
    pending.popSoonest();
    EXPECT_TRUE(pending.push(stampedWith(100, 0)));

    uint32_t lastStamp = 0;
    uint32_t lastOrder = 0;
    size_t popped = 0;
    for (; !pending.empty(); pending.popSoonest(), ++popped) {
        const PendingMessage& next = pending.soonest();
        // The first message has no predecessor to compare with. Stamps here stay between 0 and
        // 100, far from the wrap, so plain comparisons are enough.
        if (popped > 0) {
            EXPECT_GE(next.stamp, lastStamp);
            if (next.stamp == lastStamp) {
                EXPECT_GT(next.order, lastOrder) << "stamp " << lastStamp;
            }
        }
        lastStamp = next.stamp;
        lastOrder = next.order;
    }
    EXPECT_EQ(popped, PendingMessages::kCapacity);
}

TEST(PendingMessagesTest, KeepsWhatItIsToldWithTheStampsItIsGivenInTheOrderTaken) {
    PendingMessages pending;
    for (const auto& message :
         {stampedWith(50, 1), stampedWith(80, 2), stampedWith(40, 3), stampedWith(90, 4),
          stampedWith(51, 5), stampedWith(30, 6), stampedWith(70, 7)}) {
        ASSERT_TRUE(pending.push(message));
    }
    // Drops what is stamped 70 or 80; moves what is stamped 90 or 30 to 51.
    pending.keepIf([](PendingMessage& message) {
        if (message.stamp == 70 || message.stamp == 80) return false;
        if (message.stamp == 90 || message.stamp == 30) message.stamp = 51;
        return true;
    });
    // Keys 2 and 7 are gone, leaving five. Keys 4 and 6 now share stamp 51 with key 5 and must
    // fall in by when they were taken, not by when they were restamped; key 8, pushed afterwards,
    // comes last.
    EXPECT_EQ(pending.size(), 5u);
    EXPECT_TRUE(pending.push(stampedWith(51, 8)));
    EXPECT_EQ(keysInTheOrderTheyGo(pending), (std::vector<uint8_t>{3, 1, 4, 5, 6, 8}));
}

} // namespace
