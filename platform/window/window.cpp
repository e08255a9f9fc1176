#include "platform/window/window.h"

#include "platform/window/message_wakeup.h"
#include "platform/window/notice_list.h"
#include "platform/window/posted_message_queue.h"
#include "platform/window/window_classes.h"
#include "platform/window/window_table.h"

namespace platform {

namespace {

struct WindowSystem {
    WindowClasses classes;
    WindowTable windows;
    PostedMessageQueue queue;
    NoticeList notices;
    MessageWakeup wakeup;
};

// Made on first use, which is always the user-interface thread registering a
// class or making a window: no other thread can hold a live handle before that.
WindowSystem& windowSystem() {
    static WindowSystem system;
    return system;
}

// Children go first, as in any window tree: no window outlives its parent, and
// a wrapper whose window went with its parent's finds its handle stale.
void destroyTree(WindowTable& windows, HWND window) {
    windows.forEachChild(window, [&windows](HWND child) { destroyTree(windows, child); });
    windows.remove(window);
}

} // namespace

uint16_t RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass) return 0;
    // The atom only tells success; callers refer to classes by name.
    return windowSystem().classes.add(*windowClass) ? 1 : 0;
}

bool RegisterGlobalClass(const char* className, WNDPROC windowProc) {
    WNDCLASSA windowClass;
    windowClass.style = CS_GLOBALCLASS;
    windowClass.windowProc = windowProc;
    windowClass.className = className;
    return RegisterClassA(&windowClass) != 0;
}

bool UnregisterClassA(const char* className) {
    WindowSystem& system = windowSystem();
    const WindowClassEntry* entry = system.classes.find(className);
    if (!entry || system.windows.countOfClass(entry) != 0) return false;
    return system.classes.remove(entry);
}

HWND CreateWindowExA(uint32_t, const char* className, const char*, uint32_t, int, int, int, int,
                     HWND parent, void*, void*, void*) {
    WindowSystem& system = windowSystem();
    const WindowClassEntry* entry = system.classes.find(className);
    if (!entry) return nullptr;
    if (parent && !system.windows.isLive(parent)) return nullptr;
    return system.windows.add(entry, entry->windowProc, parent);
}

bool DestroyWindow(HWND window) {
    WindowTable& windows = windowSystem().windows;
    if (!windows.isLive(window)) return false;
    destroyTree(windows, window);
    return true;
}

bool IsWindow(HWND window) {
    return windowSystem().windows.isLive(window);
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSystem& system = windowSystem();
    if (!system.windows.isLive(window)) return false;
    PostedMessage posted{window, message, wParam, lParam};
    if (!system.queue.push(posted)) return false;
    system.wakeup.signal();
    return true;
}

bool PostNotice(PostedNotice& notice) {
    WindowSystem& system = windowSystem();
    if (!system.windows.isLive(notice.window)) return false;
    if (system.notices.push(notice)) system.wakeup.signal();
    return true;
}

void WithdrawNotice(PostedNotice& notice) {
    windowSystem().notices.withdraw(notice);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowSlot* slot = windowSystem().windows.find(window);
    if (!slot) return 0;
    return slot->windowProc(window, message, wParam, lParam);
}

void SetWindowUserData(HWND window, void* data) {
    if (WindowSlot* slot = windowSystem().windows.find(window)) slot->userData = data;
}

void* GetWindowUserData(HWND window) {
    WindowSlot* slot = windowSystem().windows.find(window);
    return slot ? slot->userData : nullptr;
}

unsigned PumpMessages() {
    WindowSystem& system = windowSystem();
    system.wakeup.clear();
    unsigned delivered = 0;
    PostedMessage posted;
    while (system.queue.pop(posted) || system.notices.pop(posted)) {
        // Looked up at delivery: the window may have gone since the post.
        WindowSlot* slot = system.windows.find(posted.window);
        if (!slot) continue;
        slot->windowProc(posted.window, posted.message, posted.wParam, posted.lParam);
        ++delivered;
    }
    return delivered;
}

int MessageEventFd() {
    return windowSystem().wakeup.fd();
}

} // namespace platform
