#pragma once

// A bounded ring that several threads write without a lock or an allocation and
// one reader at a time takes from in order. A slot is published after it is
// written; the reader stops at the first slot whose writer has not finished.

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

namespace platform {

template <typename T, uint64_t Capacity> class MpscRing {
public:
    MpscRing() {
        for (uint64_t n = 0; n < Capacity; ++n) slots_[n].sequence.store(n);
    }

    // False when the ring is full: the reader has fallen behind.
    [[nodiscard]] bool push(T& value) noexcept {
        uint64_t position = head_.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;) {
            slot = &slots_[position % Capacity];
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
        slot->value = std::move(value);
        // Sequentially consistent, so that a reader who gives up its turn and
        // then looks again (hasReady) cannot miss a slot published meanwhile.
        slot->sequence.store(position + 1, std::memory_order_seq_cst);
        return true;
    }

    // The reader whose turn it is. The slot is given back before the value is
    // used, so whatever the value sets off may read the ring again.
    [[nodiscard]] bool pop(T& value) noexcept {
        uint64_t tail = tail_.load(std::memory_order_relaxed);
        Slot& slot = slots_[tail % Capacity];
        if (slot.sequence.load(std::memory_order_acquire) != tail + 1) return false;
        value = std::exchange(slot.value, T{});
        slot.sequence.store(tail + Capacity, std::memory_order_release);
        tail_.store(tail + 1, std::memory_order_relaxed);
        return true;
    }

    // Where the next value pushed goes, counting every value ever pushed: a
    // value pushed from now on has at least this position.
    [[nodiscard]] uint64_t pushPosition() const noexcept {
        return head_.load(std::memory_order_seq_cst);
    }
    // The position of the value the next pop takes. The reader whose turn it is.
    [[nodiscard]] uint64_t popPosition() const noexcept {
        return tail_.load(std::memory_order_relaxed);
    }

    template <typename Take> void drain(Take take) {
        T value{};
        while (pop(value)) take(std::move(value));
    }

    // May be asked by a reader that has just handed its turn on: a stale answer
    // then means another reader has the turn and will look itself.
    [[nodiscard]] bool hasReady() const noexcept {
        uint64_t tail = tail_.load(std::memory_order_relaxed);
        return slots_[tail % Capacity].sequence.load(std::memory_order_seq_cst) == tail + 1;
    }

private:
    struct Slot {
        std::atomic<uint64_t> sequence{0};
        T value{};
    };

    std::array<Slot, Capacity> slots_;
    alignas(64) std::atomic<uint64_t> head_{0};
    // Written by the reader whose turn it is; passed on with the turn.
    alignas(64) std::atomic<uint64_t> tail_{0};
};

} // namespace platform
