#include "platform/midi/jack/due_stamps.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using platform::jack_backend::DueStamps;

TEST(DueStampsTest, AMessageDueNoEarlierIsNeverStampedBeforeTheOneAheadOfItAcrossASmallMove) {
    constexpr int32_t kLargest = DueStamps::kLargestMoveFrames;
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
        {"due later, the estimate further back", 1000 - kLargest, 6000, 1000},
        {"due later, on the estimate's new frames", 1040, 7000, 1040},
        {"due earlier (a key after accompaniment): its own frame", 900, 2000, 900},
        {"due later, the estimate moved back beyond any drift", 900 - kLargest - 1, 3000,
         900 - kLargest - 1},
        {"no frame yet", std::nullopt, 4000, std::nullopt},
        {"due later than one without a frame", 500, 4100, 500},
        {"across the wrap of the frame count", 0xFFFFFFF0, 4200, 0xFFFFFFF0},
        {"due later, the estimate a little back, by the wrap", 0xFFFFFFE0, 4300, 0xFFFFFFF0},
        {"due later, on past the wrap", 0x10, 4400, 0x10},
    };
    DueStamps stamps;
    for (const Send& send : sends) {
        EXPECT_EQ(stamps.stamp(send.frame, send.dueNs), send.stamp) << send.what;
    }
}

} // namespace
