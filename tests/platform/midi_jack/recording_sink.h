/*
 * Stores incoming MIDI messages in fixed arrays that one thread fills and another reads without a
 * lock. Each kind has its own counter: the writer fills a slot and then raises the counter, and
 * the reader loads the counter and copies only the slots below it. Slots are never reused, so what
 * has been published stays unchanged.
 */
#pragma once

// An input sink that keeps the first short messages a JACK input hands it,
// each with its arrival and when the sink was called, and the first long
// ones whole, for the test thread to read while the process thread adds more.

#include "platform/midi/jack/cycle_clock.h"
#include "platform/midi/midi_backend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace varnel_test {

class RecordingSink final : public platform::midi_backend::InputSink {
public:
    struct Received {
        uint32_t message;
        int64_t arrivalNs;
        int64_t calledNs;
    };

    bool receivedShort(uint32_t message, uint32_t, int64_t arrivalNs) noexcept override {
        // Relaxed is enough because only the writing thread changes the counter. Two threads
        // calling at once would take the same slot.
        const size_t count = count_.load(std::memory_order_relaxed);
        if (count == kKept) return false;
        received_[count] = {message, arrivalNs, platform::jack_backend::monotonicNowNs()};
        // Release pairs with the acquire in received(): a reader that sees the new count also sees
        // the filled slot. Raising the count before the write would expose a half-written one.
        count_.store(count + 1, std::memory_order_release);
        return true;
    }
    bool receivedLong(const uint8_t* bytes, size_t length) noexcept override {
        const size_t count = longCount_.load(std::memory_order_relaxed);
        // A message over 32,768 bytes is refused whole rather than cut, and takes up no slot.
        if (count == kLongsKept || length > kLongestKept) return false;
        std::copy(bytes, bytes + length, longs_[count].begin());
        longLengths_[count] = length;
        longCount_.store(count + 1, std::memory_order_release);
        return true;
    }
    uint32_t millisecondsSinceStart() const noexcept override { return 0; }

    [[nodiscard]] std::vector<Received> received() const {
        const size_t count = count_.load(std::memory_order_acquire);
        return {received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(count)};
    }

    [[nodiscard]] std::vector<std::vector<uint8_t>> receivedLong() const {
        const size_t count = longCount_.load(std::memory_order_acquire);
        std::vector<std::vector<uint8_t>> messages;
        for (size_t n = 0; n < count; ++n) {
            // The slot is longer than most messages, so the stored length decides where the copy
            // ends.
            messages.emplace_back(longs_[n].begin(), longs_[n].begin() + longLengths_[n]);
        }
        return messages;
    }

private:
    static constexpr size_t kKept = 256;
    static constexpr size_t kLongsKept = 4;
    static constexpr size_t kLongestKept = 1 << 15;
    // Held inside the object, so the callbacks allocate nothing; the long slots alone take 4 ×
    // 32,768 = 131,072 bytes.
    std::array<std::array<uint8_t, kLongestKept>, kLongsKept> longs_{};
    std::array<size_t, kLongsKept> longLengths_{};
    std::atomic<size_t> longCount_{0};
    std::array<Received, kKept> received_{};
    std::atomic<size_t> count_{0};
};

} // namespace varnel_test
