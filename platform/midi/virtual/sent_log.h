#pragma once

// What senders hand a virtual output, in order.

#include "platform/mpsc_ring.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::virtual_midi {

struct SentMessage {
    uint32_t shortMessage = 0;
    uint64_t mark = 0;
    int64_t dueNs = 0;
    int64_t receivedNs = 0;
    std::unique_ptr<std::vector<uint8_t>> longBytes; // null for a short message
};

// Drained whenever a test reads what a device received.
using SentLog = MpscRing<SentMessage, 65536>;

} // namespace platform::virtual_midi
