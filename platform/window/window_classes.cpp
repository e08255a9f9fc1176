/*
 * Keeps the registered window classes in one list under a mutex. Adding and finding share a linear
 * search by name, which expects the lock to be held already. The pointers handed out stay good
 * while the list grows and die only when their entry is removed.
 */
#include "platform/window/window_classes.h"

#include <algorithm>

namespace platform {

const WindowClassEntry* WindowClasses::add(const WNDCLASSA& windowClass) {
    if (!windowClass.className || !windowClass.windowProc) return nullptr;
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the push, so two threads adding one name cannot both succeed.
    if (findLocked(windowClass.className)) return nullptr;
    entries_.push_back(std::make_unique<WindowClassEntry>(
        WindowClassEntry{windowClass.className, windowClass.style, windowClass.windowProc}));
    return entries_.back().get();
}

const WindowClassEntry* WindowClasses::find(const char* name) const {
    if (!name) return nullptr;
    std::lock_guard lock(mutex_);
    return findLocked(name);
}

bool WindowClasses::remove(const WindowClassEntry* entry) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [entry](const auto& held) { return held.get() == entry; });
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
}

const WindowClassEntry* WindowClasses::findLocked(const char* name) const {
    for (const auto& entry : entries_)
        if (entry->name == name) return entry.get();
    return nullptr;
}

} // namespace platform
