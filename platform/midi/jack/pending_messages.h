#pragma once

// Short messages a JACK output has taken from its ring whose frame has not
// come yet, the soonest first, and of two with the same stamp the one taken
// first. Room for a fixed number, in the object itself: the process thread
// keeps it and never allocates. A binary heap: a message sent out of turn
// (a key due now behind accompaniment due later) costs a few steps, not a
// move of everything behind it.

#include "platform/midi/jack/frame_placement.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::jack_backend {

struct PendingMessage {
    uint32_t stamp = 0;
    uint8_t bytes[3] = {};
    uint8_t length = 0;
    uint32_t order = 0; // set by PendingMessages::push
    // The moment it was sent for (of its sending, when it was sent for now),
    // against which a cancel's moment is judged.
    int64_t dueNs = 0;
};

class PendingMessages {
public:
    static constexpr size_t kCapacity = 2048;

    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] bool full() const noexcept { return size_ == kCapacity; }
    [[nodiscard]] size_t size() const noexcept { return size_; }

    // False when full. Every stamp held must lie less than 2^31 frames from
    // every other.
    bool push(PendingMessage message) noexcept {
        if (full()) return false;
        message.order = nextOrder_++;
        heap_[size_++] = message;
        std::push_heap(heap_.begin(), heap_.begin() + size_, later);
        return true;
    }
    // Only when not empty.
    [[nodiscard]] const PendingMessage& soonest() const noexcept { return heap_.front(); }
    void popSoonest() noexcept { std::pop_heap(heap_.begin(), heap_.begin() + size_--, later); }

    // Each message held, in no particular order.
    template <typename Visit> void visit(Visit visit) const noexcept {
        for (size_t n = 0; n < size_; ++n) visit(heap_[n]);
    }
    // Keeps the messages keep(message) is true for, as it leaves them (it
    // may change their stamps); of the same stamp, the one taken first still
    // goes first.
    template <typename Keep> void keepIf(Keep keep) noexcept {
        size_t kept = 0;
        for (size_t n = 0; n < size_; ++n) {
            PendingMessage message = heap_[n];
            if (keep(message)) heap_[kept++] = message;
        }
        size_ = kept;
        std::make_heap(heap_.begin(), heap_.begin() + size_, later);
    }

private:
    // The heap keeps at its front what no other message is "less" than; here
    // the later is the less, so the soonest is in front.
    static bool later(const PendingMessage& a, const PendingMessage& b) noexcept {
        if (a.stamp != b.stamp) return stampedLater(a.stamp, b.stamp);
        return static_cast<int32_t>(a.order - b.order) > 0;
    }

    std::array<PendingMessage, kCapacity> heap_{};
    size_t size_ = 0;
    uint32_t nextOrder_ = 0;
};

} // namespace platform::jack_backend
