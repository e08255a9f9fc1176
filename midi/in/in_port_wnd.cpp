/*
 * Wraps an input port handle in a window object that owns the port and passes itself as the port's
 * owner window. Open must succeed before Start, Stop or Restart do anything, and Close stops a
 * port before closing it.
 */
#include "midi/in/in_port_wnd.h"

#include "midi/in/in_port.h"
#include "midi/messages.h"

using namespace platform;

CInPortWnd::~CInPortWnd() {
    Close();
}

bool CInPortWnd::Create(HWND parent) {
    return CWnd::Create("CTorvelInWnd", WS_CHILD, parent);
}

bool CInPortWnd::Open(uint16_t device, uint32_t portFlags) {
    if (open_) return true;
    openFlags_ = portFlags;
    deviceNumber_ = device;
    // The zero clock handle leaves the port unlinked, so short messages carry the device's
    // milliseconds.
    port_ = InPortOpen(GetSafeHwnd(), device, 0, portFlags);
    open_ = !MidiHandleIsError(port_);
    if (!open_) port_ = 0;
    return open_;
}

void CInPortWnd::Close() {
    if (open_) {
        Stop();
        (void)InPortClose(port_);
    }
    // The record goes once the device's close notice is handled.
    port_ = 0;
    open_ = false;
}

void CInPortWnd::Start() {
    if (!open_) return;
    started_ = true;
    (void)InPortStart(port_);
}

void CInPortWnd::Stop() {
    if (!open_) return;
    started_ = false;
    (void)InPortStop(port_);
}

void CInPortWnd::Restart() {
    // InPortStart leaves a started port alone, so the stop has to come first for the queue to be
    // rewound.
    if (!open_ || !started_) return;
    (void)InPortStop(port_);
    (void)InPortStart(port_);
}

LRESULT CInPortWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The solo engine reads the queue itself.
    if (message == MM_MIM_DATA) return 0;
    return CWnd::WindowProc(message, wParam, lParam);
}
