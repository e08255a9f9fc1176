/*
 * Handles the close notice in a port's hidden window, whose lParam carries the record, and there
 * ends the record's life: window, notice, queue, then the record, after the owner has been told.
 */
#include "midi/in/in_port.h"
#include "midi/messages.h"

using namespace platform;

namespace {

// The device has closed: no callback can reach the record any more.
LRESULT ReleaseRecord(HWND window, InPort* port) {
    (void)DestroyWindow(window);
    // The notice is a member of the record, so it is withdrawn before the delete.
    WithdrawNotice(port->closeNotice);
    delete[] port->queue;
    port->queue = nullptr;
    if (port->ownerWindow) (void)SendMessageA(port->ownerWindow, MM_MIM_CLOSE, 0, 0);
    delete port;
    return 0;
}

} // namespace

bool InPortRegisterClass() {
    return RegisterGlobalClass(kInPortClassName, InPortWindowProc);
}

LRESULT InPortWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* port = reinterpret_cast<InPort*>(lParam);
    if (message == MM_MIM_CLOSE && port) return ReleaseRecord(window, port);
    return DefWindowProcA(window, message, wParam, lParam);
}
