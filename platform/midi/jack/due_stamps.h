#pragma once

// The frames a JACK output stamps messages with, from their due times. The
// cycle clock's estimate moves a little now and then (a less late cycle
// comes, old ones are forgotten), and a move between two sendings could give
// two messages due at the same moment frames the other way round: a note-off
// and the note-on that strikes its key again would change places, and the
// new note would be cut off at once. So a message due no earlier than the one
// stamped before it is never stamped before it, across a small move; a large
// one is a new reckoning of the frames (an xrun), to be taken as it is.

#include "platform/midi/jack/frame_placement.h"

#include <cstdint>
#include <optional>

namespace platform::jack_backend {

class DueStamps {
public:
    // The estimate's drift and a frame's rounding stay well below this.
    static constexpr int32_t kLargestMoveFrames = 128;

    // One sender at a time. frame: the clock's frame at dueNs.
    [[nodiscard]] std::optional<uint32_t> stamp(std::optional<uint32_t> frame,
                                                int64_t dueNs) noexcept {
        if (frame && last_ && dueNs >= lastDueNs_ && stampedLater(*last_, *frame) &&
            static_cast<int32_t>(*last_ - *frame) <= kLargestMoveFrames) {
            frame = last_;
        }
        last_ = frame;
        lastDueNs_ = dueNs;
        return frame;
    }

private:
    std::optional<uint32_t> last_;
    int64_t lastDueNs_ = 0;
};

} // namespace platform::jack_backend
