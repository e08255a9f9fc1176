/*
 * Passes events between two threads without a lock: each side advances its own count, and the mask
 * turns a count into a slot index.
 */
#include "midi/record/performance_ring.h"

#include <bit>

PerformanceRing::PerformanceRing(uint32_t capacity)
    : slots_(new MidiEvent[std::bit_ceil(std::max<uint32_t>(capacity, 2))]),
      mask_(std::bit_ceil(std::max<uint32_t>(capacity, 2)) - 1) {}

bool PerformanceRing::Push(const MidiEvent& event) noexcept {
    const uint32_t written = written_.load(std::memory_order_relaxed);
    // With 4 slots the mask is 3: written 6 and taken 2 differ by 4, so the ring is full. Unsigned
    // subtraction keeps this right after the counts wrap.
    if (written - taken_.load(std::memory_order_acquire) > mask_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    slots_[written & mask_] = event;
    written_.store(written + 1, std::memory_order_release);
    return true;
}

size_t PerformanceRing::TakeInto(std::vector<MidiEvent>& events) {
    const uint32_t taken = taken_.load(std::memory_order_relaxed);
    const uint32_t written = written_.load(std::memory_order_acquire);
    for (uint32_t n = taken; n != written; ++n) events.push_back(slots_[n & mask_]);
    // The slots are free for the writer only once they are copied.
    taken_.store(written, std::memory_order_release);
    return written - taken;
}

void PerformanceRing::Clear() noexcept {
    // Catches up with the writer's count instead of zeroing both.
    taken_.store(written_.load());
    dropped_.store(0);
}
