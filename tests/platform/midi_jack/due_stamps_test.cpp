/*
 * Feeds one DueStamps a single sender's messages and checks the frame each comes back with. A
 * message due no earlier than the one before it never gets a lower stamp than that one; a message
 * due earlier, or one following a message without a frame, keeps its own.
 */
#include "platform/midi/jack/due_stamps.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using platform::jack_backend::DueStamps;

TEST(DueStampsTest, AMessageDueNoEarlierIsNeverStampedBeforeTheOneAheadOfIt) {
    struct Send {
        const char* what;
        std::optional<uint32_t> frame; // the clock's, at its due time
        int64_t dueNs;
        std::optional<uint32_t> stamp;
    };
    // One sender's messages, in the order sent.
    const Send sends[] = {
        {"the first", 1000, 5000, 1000},
        {"due at the same moment, the estimate a frame back", 999, 5000, 1000},
        {"due later, the estimate back by an xrun's stall", 1000 - 1440, 6000, 1000},
        {"due later, on the estimate's new frames past the old", 1040, 7000, 1040},
        {"due earlier (a key after accompaniment): its own frame", 900, 2000, 900},
        {"due later, its own frame", 950, 3000, 950},
        {"no frame yet", std::nullopt, 4000, std::nullopt},
        {"due later than one without a frame", 500, 4100, 500},
        {"due earlier, by the wrap of the frame count", 0xFFFFFF00, 4050, 0xFFFFFF00},
        {"due later, past the wrap", 0x10, 4200, 0x10},
        {"due later, the estimate back across the wrap", 0xFFFFFFF0, 4300, 0x10},
    };
    // One object serves the whole table, as each expected stamp depends on the row before it.
    // "Before" is meant across the wrap: 0xFFFFFFF0 lies 32 frames behind 0x10, so the last row
    // stays at 0x10.
    DueStamps stamps;
    for (const Send& send : sends) {
        EXPECT_EQ(stamps.stamp(send.frame, send.dueNs), send.stamp) << send.what;
    }
}

} // namespace
