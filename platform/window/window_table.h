#pragma once

// The live windows, in a fixed table so that any thread can tell a live handle
// from a stale one without a lock. A handle is a slot number with the slot's
// generation: destroying a window bumps the generation, so every handle to it,
// and every message still queued for it, is recognised as stale even after the
// slot holds a new window.

#include "platform/window/window.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace platform {

struct WindowClassEntry;

struct WindowSlot {
    // Odd while a window lives here; the only field read off the UI thread.
    std::atomic<uint32_t> generation{0};
    const WindowClassEntry* windowClass = nullptr;
    WNDPROC windowProc = nullptr;
    HWND parent = nullptr;
    void* userData = nullptr;
};

class WindowTable {
public:
    // Hidden windows of a few ports and wrappers; a full table fails the create.
    static constexpr size_t kCapacity = 1024;

    // Any thread.
    bool isLive(HWND window) const noexcept;

    // User-interface thread only from here on.
    WindowSlot* find(HWND window) noexcept;
    HWND add(const WindowClassEntry* windowClass, WNDPROC windowProc, HWND parent) noexcept;
    void remove(HWND window) noexcept;
    size_t countOfClass(const WindowClassEntry* windowClass) const noexcept;

    template <typename Visit> void forEachChild(HWND parent, Visit visit) {
        for (size_t i = 0; i < kCapacity; ++i) {
            const uint32_t generation = slots_[i].generation.load(std::memory_order_relaxed);
            if ((generation & 1) && slots_[i].parent == parent) visit(handleOf(i, generation));
        }
    }

private:
    static HWND handleOf(size_t index, uint32_t generation) noexcept;
    const WindowSlot* slotOf(HWND window) const noexcept;

    std::array<WindowSlot, kCapacity> slots_;
    size_t nextFree_ = 0;
};

} // namespace platform
