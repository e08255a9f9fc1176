#pragma once

// Window handles, classes and messages. Windows are made and destroyed on the
// user-interface thread; PostMessageA may be called from any thread and never
// allocates or blocks (a bounded lock-free queue), and SendMessageA is for the
// user-interface thread only. Handles are checked: a message to a destroyed
// window is dropped, never delivered to freed memory.

#include <atomic>
#include <cstdint>

namespace platform {

struct WindowTag;
using HWND = WindowTag*; // an opaque checked id, never a pointer to dereference
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr uint32_t CS_GLOBALCLASS = 0x4000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr int CW_USEDEFAULT = int(0x80000000);
inline constexpr UINT WM_USER = 0x0400;

struct WNDCLASSA {
    uint32_t style = 0;
    WNDPROC windowProc = nullptr;
    const char* className = nullptr;
};

// Classes are process-global; registering a name again fails (returns 0).
uint16_t RegisterClassA(const WNDCLASSA* windowClass);
bool UnregisterClassA(const char* className);
// The usual registration: a process-global class that names only its procedure.
bool RegisterGlobalClass(const char* className, WNDPROC windowProc);

HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName,
                     uint32_t style, int x, int y, int width, int height, HWND parent, void* menu,
                     void* instance, void* param);
// Destroys the window's children first: no window outlives its parent.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// False when the window is not valid or the queue is full.
bool PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A message that must not be lost to a full queue (a device's close notice, a
// request for more events). It lives in the record of whoever posts it, so a
// post needs no room in the queue; posted again while it still waits, it
// arrives once. Its window and parameters are set before the first post.
struct PostedNotice {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Kept by the pump.
    std::atomic<bool> waiting{false};
    PostedNotice* next = nullptr;
};

// Any thread; never allocates or blocks. False when the window is not valid.
bool PostNotice(PostedNotice& notice);
// User-interface thread: takes back a notice that still waits, before the
// record that holds it is freed. Nobody may post it again afterwards.
void WithdrawNotice(PostedNotice& notice);

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One pointer per window for the object that wraps it.
void SetWindowUserData(HWND window, void* data);
void* GetWindowUserData(HWND window);

// Handles every posted message in order, and every waiting notice, including
// those posted while it runs; returns how many were delivered. User-interface
// thread only.
unsigned PumpMessages();
// Readable whenever messages are waiting (an eventfd), for an event loop.
int MessageEventFd();

} // namespace platform
