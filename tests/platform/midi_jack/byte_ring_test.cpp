#include "platform/midi/jack/byte_ring.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using platform::jack_backend::ByteRing;

std::span<const uint8_t> bytesOf(const std::vector<uint8_t>& bytes) {
    return {bytes.data(), bytes.size()};
}

TEST(ByteRingTest, RecordsComeBackWholeAcrossTheEndOfTheStorage) {
    ByteRing ring(16);
    // 7 bytes a record: the records start at every offset of the 16 in turn,
    // and most of them cross the end.
    for (uint8_t n = 0; n < 40; ++n) {
        const std::vector<uint8_t> head = {n, static_cast<uint8_t>(n + 1)};
        const std::vector<uint8_t> body = {10, 11, 12, 13, n};
        ASSERT_TRUE(ring.write({bytesOf(head), bytesOf(body)}));
        ASSERT_EQ(ring.readable(), 7u);
        std::array<uint8_t, 5> read{};
        ring.peek(2, read.data(), read.size());
        EXPECT_EQ(read, (std::array<uint8_t, 5>{10, 11, 12, 13, n})) << "record " << int{n};
        ring.peek(0, read.data(), 2);
        EXPECT_EQ(read[0], n);
        EXPECT_EQ(read[1], n + 1);
        ring.discard(7);
        EXPECT_TRUE(ring.empty());
    }
}

TEST(ByteRingTest, ARecordThatDoesNotFitIsRefusedWhole) {
    ByteRing ring(10); // rounded up to 16
    const std::vector<uint8_t> ten(10, 1);
    const std::vector<uint8_t> seven(7, 2);
    ASSERT_TRUE(ring.write({bytesOf(ten)}));
    EXPECT_FALSE(ring.write({bytesOf(seven)}));
    EXPECT_EQ(ring.readable(), 10u);
    ring.discard(4);
    ASSERT_TRUE(ring.write({bytesOf(seven)}));
    // Three bytes free: a record of two parts, four bytes in all, does not fit.
    const std::vector<uint8_t> two(2, 3);
    EXPECT_FALSE(ring.write({bytesOf(two), bytesOf(two)}));
    ASSERT_TRUE(ring.write({bytesOf(two), bytesOf(std::vector<uint8_t>(1, 4))}));
    EXPECT_EQ(ring.readable(), 16u);
    std::array<uint8_t, 16> read{};
    ring.peek(0, read.data(), read.size());
    EXPECT_EQ(read, (std::array<uint8_t, 16>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4}));
}

// One writer, one reader, each on its own thread, neither waiting for the
// other but by trying again: every record comes through whole and in order.
TEST(ByteRingTest, ARecordIsSeenOnlyWholeByTheReaderOnItsOwnThread) {
    constexpr uint32_t kRecords = 20'000;
    ByteRing ring(4096);
    // A record: its length, its number, then bytes made from the number.
    const auto recordOf = [](uint32_t n) {
        std::vector<uint8_t> record(2 + n % 40);
        record[0] = static_cast<uint8_t>(record.size());
        record[1] = static_cast<uint8_t>(n);
        for (size_t k = 2; k < record.size(); ++k) record[k] = static_cast<uint8_t>(n * 7 + k);
        return record;
    };
    std::thread writer([&] {
        for (uint32_t n = 0; n < kRecords; ++n) {
            const auto record = recordOf(n);
            while (!ring.write({bytesOf(record)})) std::this_thread::yield();
        }
    });
    uint32_t wrong = 0;
    for (uint32_t n = 0; n < kRecords; ++n) {
        while (ring.readable() == 0) std::this_thread::yield();
        uint8_t length = 0;
        ring.peek(0, &length, 1);
        ASSERT_LE(length, ring.readable()) << "record " << n << " seen before all of it was there";
        std::vector<uint8_t> record(length);
        ring.peek(0, record.data(), length);
        wrong += record != recordOf(n);
        ring.discard(length);
    }
    writer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(ring.empty());
}

} // namespace
