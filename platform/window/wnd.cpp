/*
 * Ties an object to its window through the window's user data. Create stores the object there,
 * RouteMessage reads it back and calls the virtual WindowProc, and DestroyWindow clears it before
 * the window goes, so messages sent during destruction get the default processing.
 */
#include "platform/window/wnd.h"

namespace platform {

namespace {

bool RegisterPlainClass(WNDPROC routeMessage) {
    // Runs once and keeps its result, so a failed first registration fails every later Create too.
    static const bool registered = RegisterGlobalClass(CWnd::kClassName, routeMessage);
    return registered;
}

} // namespace

CWnd::~CWnd() {
    DestroyWindow();
}

bool CWnd::Create(const char* windowName, uint32_t style, HWND parent, unsigned controlId) {
    if (window_ || !RegisterPlainClass(RouteMessage)) return false;
    HWND window = CreateWindowExA(0, kClassName, windowName, style, 0, 0, 0, 0, parent,
                                  reinterpret_cast<void*>(uintptr_t(controlId)), nullptr, nullptr);
    if (!window) return false;
    SetWindowUserData(window, this);
    window_ = window;
    return true;
}

bool CWnd::DestroyWindow() {
    if (!window_) return false;
    HWND window = window_;
    // Cleared before the platform call, so a repeated call, such as the destructor's after an
    // explicit one, returns false.
    window_ = nullptr;
    SetWindowUserData(window, nullptr);
    return platform::DestroyWindow(window);
}

LRESULT CWnd::RouteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* object = static_cast<CWnd*>(GetWindowUserData(window));
    return object ? object->WindowProc(message, wParam, lParam)
                  : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window_, message, wParam, lParam);
}

} // namespace platform
