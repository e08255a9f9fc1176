#pragma once

// What the audio side holds until its time: the soonest due first, and among
// equal times the first that came, so that a message sent now goes before
// those sent earlier for later. A fixed array, so the audio thread never
// allocates; messages mostly come in the order of their times, and then each
// goes at the back.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::synth_backend {

// T has an int64_t dueNs.
template <typename T, size_t Capacity> class DueQueue {
public:
    [[nodiscard]] bool empty() const noexcept { return begin_ == end_; }
    [[nodiscard]] bool full() const noexcept { return end_ - begin_ == Capacity; }

    // Not when full().
    void push(const T& item) noexcept {
        if (end_ == Capacity) {
            std::move(items_.begin() + begin_, items_.begin() + end_, items_.begin());
            end_ -= begin_;
            begin_ = 0;
        }
        const auto first = items_.begin() + begin_;
        const auto last = items_.begin() + end_;
        const auto at = std::upper_bound(
            first, last, item.dueNs, [](int64_t due, const T& held) { return due < held.dueNs; });
        std::move_backward(at, last, last + 1);
        *at = item;
        ++end_;
    }

    // Not when empty().
    [[nodiscard]] const T& front() const noexcept { return items_[begin_]; }
    void pop() noexcept {
        if (++begin_ == end_) begin_ = end_ = 0;
    }

private:
    std::array<T, Capacity> items_{};
    size_t begin_ = 0;
    size_t end_ = 0;
};

} // namespace platform::synth_backend
