#pragma once

// The input buffers lent to a device, oldest first. One thread lends; one
// thread at a time takes (the device's thread while input runs, the service
// thread once input has stopped), so a ring with two atomic counts suffices.

#include "platform/midi/midi_service.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace platform::midi_device {

class LentBuffers {
public:
    [[nodiscard]] bool lend(MIDIHDR* header) noexcept {
        uint32_t lent = lent_.load(std::memory_order_relaxed);
        if (lent - taken_.load(std::memory_order_acquire) == kCapacity) return false;
        slots_[lent % kCapacity] = header;
        lent_.store(lent + 1, std::memory_order_release);
        return true;
    }

    // Null when none is lent.
    MIDIHDR* take() noexcept {
        uint32_t taken = taken_.load(std::memory_order_relaxed);
        if (taken == lent_.load(std::memory_order_acquire)) return nullptr;
        MIDIHDR* header = slots_[taken % kCapacity];
        taken_.store(taken + 1, std::memory_order_release);
        return header;
    }

private:
    static constexpr uint32_t kCapacity = 1024;
    std::array<MIDIHDR*, kCapacity> slots_{};
    std::atomic<uint32_t> lent_{0};
    std::atomic<uint32_t> taken_{0};
};

} // namespace platform::midi_device
