#pragma once

// The registered window classes, shared by the whole process.

#include "platform/window/window.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct WindowClassEntry {
    std::string name;
    uint32_t style;
    WNDPROC windowProc;
};

class WindowClasses {
public:
    // Null when the name is taken or the class has no procedure.
    const WindowClassEntry* add(const WNDCLASSA& windowClass);
    const WindowClassEntry* find(const char* name) const;
    // Removing a class that still has windows is refused by the caller, not here.
    bool remove(const WindowClassEntry* entry);

private:
    const WindowClassEntry* findLocked(const char* name) const;

    mutable std::mutex mutex_;
    // Entries stay where they are: live windows point at theirs.
    std::vector<std::unique_ptr<WindowClassEntry>> entries_;
};

} // namespace platform
