/*
 * Passes messages through a fixed ring without a lock. push and pop each claim a position by
 * compare-exchange, copy the message, then store the cell's sequence, which tells the other side
 * that the cell is ready for it. Both return false instead of waiting.
 */
#include "platform/window/posted_message_queue.h"

namespace platform {

PostedMessageQueue::PostedMessageQueue() noexcept {
    // Sequence i marks cell i as free for the push at position i.
    for (size_t i = 0; i < kCapacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
}

bool PostedMessageQueue::push(const PostedMessage& message) noexcept {
    size_t position = enqueuePosition_.load(std::memory_order_relaxed);
    for (;;) {
        // The mask equals a modulo only while kCapacity is a power of two.
        Cell& cell = cells_[position & (kCapacity - 1)];
        const size_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto lag = static_cast<std::ptrdiff_t>(sequence - position);
        if (lag == 0) {
            if (enqueuePosition_.compare_exchange_weak(position, position + 1,
                                                       std::memory_order_relaxed)) {
                cell.message = message;
                // Publishes the copied message: for position 5 the sequence becomes 6, the value
                // pop expects there.
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (lag < 0) {
            return false; // the slot still holds a post from one lap ago
        } else {
            position = enqueuePosition_.load(std::memory_order_relaxed);
        }
    }
}

bool PostedMessageQueue::pop(PostedMessage& message) noexcept {
    size_t position = dequeuePosition_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[position & (kCapacity - 1)];
        const size_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto lag = static_cast<std::ptrdiff_t>(sequence - (position + 1));
        if (lag == 0) {
            if (dequeuePosition_.compare_exchange_weak(position, position + 1,
                                                       std::memory_order_relaxed)) {
                message = cell.message;
                // Frees the cell for the push one lap later, at position + kCapacity.
                cell.sequence.store(position + kCapacity, std::memory_order_release);
                return true;
            }
        } else if (lag < 0) {
            // Either the ring is empty or the push that claimed this position has not published
            // yet.
            return false;
        } else {
            position = dequeuePosition_.load(std::memory_order_relaxed);
        }
    }
}

} // namespace platform
