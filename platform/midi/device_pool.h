#pragma once

// Open devices live in fixed pools that are never freed, so a stale handle (a
// device closed under a timer step that still holds it) points at valid memory
// whose state word says it is closed, and a handle can be checked without a lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace platform::midi_device {

// A device's state word: in use from open until its close notice has run; open
// from open to close; the low bits count threads inside a send or a delivery.
inline constexpr uint32_t kInUse = 1u << 31;
inline constexpr uint32_t kOpen = 1u << 30;
inline constexpr uint32_t kStarted = 1u << 29;
inline constexpr uint32_t kInsideMask = (1u << 24) - 1;

// Enters the device if all of the required bits are set; a false result has
// left again already.
[[nodiscard]] inline bool enter(std::atomic<uint32_t>& state, uint32_t required) noexcept {
    uint32_t before = state.fetch_add(1, std::memory_order_acquire);
    if ((before & required) == required) return true;
    state.fetch_sub(1, std::memory_order_release);
    return false;
}

inline void leave(std::atomic<uint32_t>& state) noexcept {
    state.fetch_sub(1, std::memory_order_release);
}

// The closing side has cleared the bits that let threads in; those already
// inside finish one message at most.
inline void waitUntilNoneInside(const std::atomic<uint32_t>& state) {
    while ((state.load(std::memory_order_acquire) & kInsideMask) != 0) std::this_thread::yield();
}

template <typename Device, size_t Size> class DevicePool {
public:
    Device* claim() {
        for (auto& device : devices_) {
            uint32_t free = 0;
            if (device.state.compare_exchange_strong(free, kInUse, std::memory_order_acq_rel)) {
                return &device;
            }
        }
        return nullptr;
    }

    // The device a handle names if it is in use, else null.
    Device* find(const void* handle) {
        auto address = reinterpret_cast<uintptr_t>(handle);
        auto first = reinterpret_cast<uintptr_t>(devices_.data());
        if (address < first || address >= first + sizeof(devices_)) return nullptr;
        if ((address - first) % sizeof(Device) != 0) return nullptr;
        auto* device = &devices_[(address - first) / sizeof(Device)];
        if ((device->state.load(std::memory_order_acquire) & kInUse) == 0) return nullptr;
        return device;
    }

private:
    std::array<Device, Size> devices_{};
};

} // namespace platform::midi_device
