#pragma once

// The window object that wrappers derive from: it owns one hidden window of the
// framework's plain class and receives that window's messages through the
// virtual WindowProc. Made, used and destroyed on the user-interface thread.

#include "platform/window/window.h"

#include <cstdint>

namespace platform {

class CWnd {
public:
    // The framework's plain window class, registered for the whole process on
    // the first Create.
    static constexpr const char* kClassName = "VarnelWnd";

    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creates the window (empty rectangle) under parent; false when it could
    // not be made or this object already has one.
    bool Create(const char* windowName, uint32_t style, HWND parent, unsigned controlId = 0);
    // Destroys the window; messages still queued for it are dropped.
    bool DestroyWindow();
    HWND GetSafeHwnd() const { return window_; }

protected:
    // Every message of the window; the default processing is DefWindowProcA.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT RouteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
};

} // namespace platform
