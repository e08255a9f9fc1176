/*
 * Checks, case by case, the frame at which a stamped message is placed within a cycle of 256
 * frames, including stamps on either side of the counter's wrap.
 */
#include "platform/midi/jack/frame_placement.h"

#include <gtest/gtest.h>

namespace {

using platform::jack_backend::placeInCycle;

TEST(FramePlacementTest, PlacesOnePeriodAfterTheStampWithinTheCycleAndInOrder) {
    constexpr uint32_t kFrames = 256;
    constexpr uint32_t kTop = 0xFFFFFF80; // 128 frames before the counter wraps
    struct Case {
        const char* what;
        std::optional<uint32_t> stamp;
        uint32_t cycleStart;
        uint32_t earliest;
        std::optional<uint32_t> frame;
    };
    // A message is due at stamp + 256: 744 gives 1000, frame 0 of the cycle, while 1000 gives
    // 1256, offset 256, one past the last frame, so no frame is returned. Across the wrap, kTop +
    // 200 becomes 0x48, and unsigned subtraction of kTop still gives 200.
    const Case cases[] = {
        {"due at the cycle's first frame", 744, 1000, 0, 0},
        {"due within the cycle", 745, 1000, 0, 1},
        {"due at its last frame", 999, 1000, 0, 255},
        {"due in the next cycle", 1000, 1000, 0, std::nullopt},
        {"late: at once", 700, 1000, 0, 0},
        {"late, behind a placed message", 700, 1000, 40, 40},
        {"due before the message ahead of it", 800, 1000, 100, 100},
        {"no stamp: at once", std::nullopt, 1000, 7, 7},
        {"too far ahead to be real: at once", 1000 + (1 << 20), 1000, 3, 3},
        {"across the wrap, due in this cycle", kTop - kFrames + 200, kTop, 0, 200},
        {"across the wrap, due in a later cycle", 0x10, kTop, 0, std::nullopt},
        {"across the wrap, late", 0xFFFFFF00, 0x10, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placeInCycle(c.stamp, c.cycleStart, kFrames, c.earliest), c.frame) << c.what;
    }
}

} // namespace
