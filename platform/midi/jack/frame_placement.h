#pragma once

// Where a message goes in the JACK cycle that takes it: one period (the
// cycle's length) after the frame it was stamped with (the frame of the moment
// it is due, or of its sending), so that every message leaves the same time
// after that moment, whatever the phase of the cycle it was sent in. Frames
// count modulo 2^32.

#include <algorithm>
#include <cstdint>
#include <optional>

namespace platform::jack_backend {

// Of two stamps less than 2^31 frames apart, the one the other reaches by
// counting on is the later.
[[nodiscard]] constexpr bool stampedLater(uint32_t stamp, uint32_t than) {
    return static_cast<int32_t>(stamp - than) > 0;
}

// Further ahead than any stamp of ours can place a message: a stamp like that
// is broken, and the message goes at once rather than hold up all behind it.
inline constexpr int64_t kFarthestAheadFrames = 1 << 17;

// The message's frame within a cycle of `frames` frames that begins at frame
// `cycleStart`, never before `earliest` (the frame of the message placed before
// it, so order is kept); a late message goes at `earliest`, as does one
// without a stamp. None when it is due in a later cycle.
[[nodiscard]] constexpr std::optional<uint32_t> placeInCycle(std::optional<uint32_t> stamp,
                                                             uint32_t cycleStart, uint32_t frames,
                                                             uint32_t earliest) {
    if (!stamp) return earliest;
    const int64_t due = static_cast<int32_t>(*stamp + frames - cycleStart);
    if (due >= frames) {
        if (due > kFarthestAheadFrames) return earliest;
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::max<int64_t>(due, earliest));
}

} // namespace platform::jack_backend
