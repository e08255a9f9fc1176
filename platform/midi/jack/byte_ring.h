#pragma once

// A bounded ring of bytes from one writer thread to one reader thread, neither
// of which ever waits: a record goes in whole or not at all, and the reader
// sees none of it before all of it is there. Each side raises its count
// (release) only after the bytes it covers are written or copied out, and
// reads the other's (acquire) before touching them. libjack's ringbuffer in
// Debian 12 (jack2 1.9.21) has no barriers of this kind, which on a weakly
// ordered processor lets a reader see a count before the bytes it covers.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>

namespace platform::jack_backend {

class ByteRing {
public:
    // Room for capacity bytes, rounded up to a power of two. Allocates.
    explicit ByteRing(size_t capacity)
        : bytes_(std::make_unique<uint8_t[]>(std::bit_ceil(capacity))),
          mask_(std::bit_ceil(capacity) - 1) {}

    // Writer: the parts one after another, as one record. False, with nothing
    // written, when they do not all fit.
    [[nodiscard]] bool write(std::initializer_list<std::span<const uint8_t>> parts) noexcept {
        size_t length = 0;
        for (const auto part : parts) length += part.size();
        const size_t written = written_.load(std::memory_order_relaxed);
        const size_t free = mask_ + 1 - (written - read_.load(std::memory_order_acquire));
        if (length > free) return false;
        size_t at = written;
        for (const auto part : parts) {
            put(at, part.data(), part.size());
            at += part.size();
        }
        written_.store(at, std::memory_order_release);
        return true;
    }

    // Reader: the bytes written and not yet taken.
    [[nodiscard]] size_t readable() const noexcept {
        return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
    }
    // Reader: copies length bytes from offset bytes into what is readable,
    // leaving them there.
    void peek(size_t offset, void* to, size_t length) const noexcept {
        get(read_.load(std::memory_order_relaxed) + offset, static_cast<uint8_t*>(to), length);
    }
    // Reader: gives the first length readable bytes back to the writer.
    void discard(size_t length) noexcept {
        read_.store(read_.load(std::memory_order_relaxed) + length, std::memory_order_release);
    }

    // Any thread. The reader's count is read first: the writer's, read after
    // it, is never behind it.
    [[nodiscard]] bool empty() const noexcept {
        const size_t read = read_.load(std::memory_order_acquire);
        return written_.load(std::memory_order_acquire) == read;
    }

private:
    // At count `at`: the storage's index at & mask_, wrapping round its end.
    void put(size_t at, const uint8_t* from, size_t count) noexcept {
        if (count == 0) return;
        const size_t start = at & mask_;
        const size_t first = std::min(count, mask_ + 1 - start);
        std::memcpy(&bytes_[start], from, first);
        std::memcpy(&bytes_[0], from + first, count - first);
    }
    void get(size_t at, uint8_t* to, size_t count) const noexcept {
        if (count == 0) return;
        const size_t start = at & mask_;
        const size_t first = std::min(count, mask_ + 1 - start);
        std::memcpy(to, &bytes_[start], first);
        std::memcpy(to + first, &bytes_[0], count - first);
    }

    std::unique_ptr<uint8_t[]> bytes_;
    size_t mask_;
    // Counts run on; written - read is what waits.
    alignas(64) std::atomic<size_t> written_{0};
    alignas(64) std::atomic<size_t> read_{0};
};

} // namespace platform::jack_backend
