/*
 * Hands events from one thread to another through two free-running counters: the writer raises
 * written_ after filling slots, the reader raises taken_ after copying them out. System-exclusive
 * bytes wait in message_, which the reader never touches, until the closing byte lets PushRun
 * publish them together.
 */
#include "midi/record/performance_ring.h"

#include <bit>

namespace {

constexpr uint8_t kSysexStatus = 0xF0;
constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexEnd = 0xF7;

} // namespace

// A capacity of 1000 gives 1024 slots and a mask of 1023.
PerformanceRing::PerformanceRing(uint32_t capacity)
    : slots_(new MidiEvent[std::bit_ceil(std::max<uint32_t>(capacity, 2))]),
      mask_(std::bit_ceil(std::max<uint32_t>(capacity, 2)) - 1),
      message_(new MidiEvent[mask_ + 1]) {}

bool PerformanceRing::Push(const MidiEvent& event) noexcept {
    if (event.status == kSysexStatus) return GatherMessageByte(event);
    return PushRun(&event, 1);
}

bool PerformanceRing::PushRun(const MidiEvent* events, uint32_t count) noexcept {
    const uint32_t written = written_.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right when the counters wrap. With 8 slots, 6 waiting and a run
    // of 3, 6 > 8 - 3 refuses the whole run; the first test keeps that subtraction from going
    // below zero.
    if (count > mask_ + 1 || written - taken_.load(std::memory_order_acquire) > mask_ + 1 - count) {
        dropped_.fetch_add(count, std::memory_order_relaxed);
        return false;
    }
    for (uint32_t n = 0; n < count; ++n) slots_[(written + n) & mask_] = events[n];
    written_.store(written + count, std::memory_order_release);
    return true;
}

bool PerformanceRing::GatherMessageByte(const MidiEvent& event) noexcept {
    bool kept = true;
    if (event.data1 == kSysexStart) {
        kept = messageBytes_ == 0;
        DropOpenMessage();
    } else if (messageBytes_ == 0) {
        // A byte outside any message goes as it comes.
        return PushRun(&event, 1);
    }
    // Bytes past the buffer are only counted, so PushRun sees a count above the ring's size and
    // refuses the message.
    if (messageBytes_ <= mask_) message_[messageBytes_] = event;
    ++messageBytes_;
    if (event.data1 != kSysexEnd) return kept;
    const uint32_t count = messageBytes_;
    messageBytes_ = 0;
    return PushRun(message_.get(), count) && kept;
}

void PerformanceRing::DropOpenMessage() noexcept {
    dropped_.fetch_add(messageBytes_, std::memory_order_relaxed);
    messageBytes_ = 0;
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
    taken_.store(written_.load());
    messageBytes_ = 0;
    dropped_.store(0);
}
