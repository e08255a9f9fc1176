#pragma once

// The frames a JACK output stamps messages with, from their due times. The
// cycle clock's estimate moves now and then: a little when a less late cycle
// comes or old ones are forgotten, by the length of the stall when an xrun
// sets the frames against the clock anew. A move back between two sendings
// would give the later message the earlier frame, and the two would change
// places: a note-off would overtake its note-on, or a note-on the note-off
// before it, and a note would hang or be cut off. So a message due no
// earlier than the one stamped before it is never stamped before it; after a
// move back, the messages due within the move leave on one frame, in order.

#include "platform/midi/jack/frame_placement.h"

#include <cstdint>
#include <optional>

namespace platform::jack_backend {

class DueStamps {
public:
    // One sender at a time. frame: the clock's frame at dueNs.
    [[nodiscard]] std::optional<uint32_t> stamp(std::optional<uint32_t> frame,
                                                int64_t dueNs) noexcept {
        if (frame && last_ && dueNs >= lastDueNs_ && stampedLater(*last_, *frame)) frame = last_;
        last_ = frame;
        lastDueNs_ = dueNs;
        return frame;
    }

private:
    std::optional<uint32_t> last_;
    int64_t lastDueNs_ = 0;
};

} // namespace platform::jack_backend
