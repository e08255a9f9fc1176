/*
 * Packs a slot number and the slot's generation into a handle, and checks both on each lookup.
 * Adding a window turns the generation odd and removing it turns it even again, so a handle
 * matches only during the life of its own window. Lookups from any thread rest on that one atomic;
 * the other fields need no locking as long as they stay on one thread.
 */
#include "platform/window/window_table.h"

namespace platform {

namespace {

constexpr unsigned kIndexBits = 16;
constexpr uintptr_t kIndexMask = (uintptr_t(1) << kIndexBits) - 1;
// The low 16 bits hold index + 1, at most kCapacity, which must not spill into the generation.
static_assert(WindowTable::kCapacity < kIndexMask);

} // namespace

// Slot 4 at generation 3 gives (3 << 16) | 5 = 0x30005; slotOf undoes this to index 4 and
// generation 3.
HWND WindowTable::handleOf(size_t index, uint32_t generation) noexcept {
    // Index + 1 keeps every handle nonzero.
    const uintptr_t value = (uintptr_t(generation) << kIndexBits) | (index + 1);
    return reinterpret_cast<HWND>(value);
}

const WindowSlot* WindowTable::slotOf(HWND window) const noexcept {
    const uintptr_t value = reinterpret_cast<uintptr_t>(window);
    // Low bits of zero, as in a null handle, wrap to a huge index here; the next test refuses them
    // before the array is read.
    const uintptr_t index = (value & kIndexMask) - 1;
    if ((value & kIndexMask) == 0 || index >= kCapacity) return nullptr;
    const WindowSlot& slot = slots_[index];
    const uint32_t generation = slot.generation.load(std::memory_order_acquire);
    if (!(generation & 1) || uintptr_t(generation) != (value >> kIndexBits)) return nullptr;
    return &slot;
}

bool WindowTable::isLive(HWND window) const noexcept {
    return slotOf(window) != nullptr;
}

WindowSlot* WindowTable::find(HWND window) noexcept {
    return const_cast<WindowSlot*>(slotOf(window));
}

HWND WindowTable::add(const WindowClassEntry* windowClass, WNDPROC windowProc,
                      HWND parent) noexcept {
    // Walk on from the last slot taken so that a freed slot is reused as late as possible.
    for (size_t step = 0; step < kCapacity; ++step) {
        const size_t index = (nextFree_ + step) % kCapacity;
        WindowSlot& slot = slots_[index];
        const uint32_t generation = slot.generation.load(std::memory_order_relaxed);
        if (generation & 1) continue;
        slot.windowClass = windowClass;
        slot.windowProc = windowProc;
        slot.parent = parent;
        slot.userData = nullptr;
        // Stored last, so the slot turns live only once its fields are filled in.
        slot.generation.store(generation + 1, std::memory_order_release);
        nextFree_ = (index + 1) % kCapacity;
        return handleOf(index, generation + 1);
    }
    return nullptr;
}

void WindowTable::remove(HWND window) noexcept {
    WindowSlot* slot = find(window);
    if (!slot) return;
    slot->windowClass = nullptr;
    slot->userData = nullptr;
    // Generation 3 becomes 4, which frees the slot and makes its handle stale; the next window
    // here gets 5.
    slot->generation.fetch_add(1, std::memory_order_release);
}

size_t WindowTable::countOfClass(const WindowClassEntry* windowClass) const noexcept {
    size_t count = 0;
    for (const WindowSlot& slot : slots_) {
        if ((slot.generation.load(std::memory_order_relaxed) & 1) &&
            slot.windowClass == windowClass)
            ++count;
    }
    return count;
}

} // namespace platform
