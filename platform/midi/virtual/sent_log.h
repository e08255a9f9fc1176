#pragma once

// What senders hand a virtual output, in order: a bounded ring that several
// threads write without a lock or an allocation and one reader drains.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::virtual_midi {

struct SentMessage {
    uint32_t shortMessage = 0;
    uint64_t mark = 0;
    std::unique_ptr<std::vector<uint8_t>> longBytes; // null for a short message
};

class SentLog {
public:
    SentLog() {
        for (uint64_t n = 0; n < kCapacity; ++n) slots_[n].sequence.store(n);
    }

    // False when the ring is full: the reader has fallen behind.
    [[nodiscard]] bool push(SentMessage& message) noexcept {
        uint64_t position = head_.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;) {
            slot = &slots_[position % kCapacity];
            uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
            auto lag = static_cast<int64_t>(sequence - position);
            if (lag == 0) {
                if (head_.compare_exchange_weak(position, position + 1,
                                                std::memory_order_relaxed)) {
                    break;
                }
            } else if (lag < 0) {
                return false;
            } else {
                position = head_.load(std::memory_order_relaxed);
            }
        }
        slot->message = std::move(message);
        slot->sequence.store(position + 1, std::memory_order_release);
        return true;
    }

    // One reader at a time. Stops at a slot whose writer has not finished.
    template <typename Take> void drain(Take take) {
        for (;;) {
            Slot& slot = slots_[tail_ % kCapacity];
            if (slot.sequence.load(std::memory_order_acquire) != tail_ + 1) return;
            take(std::move(slot.message));
            slot.message = SentMessage{};
            slot.sequence.store(tail_ + kCapacity, std::memory_order_release);
            ++tail_;
        }
    }

private:
    static constexpr uint64_t kCapacity = 16384;

    struct Slot {
        std::atomic<uint64_t> sequence{0};
        SentMessage message;
    };

    std::array<Slot, kCapacity> slots_;
    std::atomic<uint64_t> head_{0};
    uint64_t tail_ = 0;
};

} // namespace platform::virtual_midi
