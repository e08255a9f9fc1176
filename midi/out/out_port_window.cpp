/*
 * Handles the notices posted to a port's hidden window: one sends a filled system-exclusive
 * buffer, the other frees the port record after its device has closed. Both carry the record in
 * lParam.
 */
#include "midi/messages.h"
#include "midi/out/out_port_buffers.h"

using namespace platform;

namespace {

void SendLongMessage(OutPort* port, MIDIHDR* buffer) {
    // OutPortReleaseDevice has already cleared the buffer's mark and its in-flight count, so a
    // late notice must send nothing.
    if (port->closing) return;
    // A message may end before the buffer is full: 10 bytes gathered in a buffer of 64 go out as
    // 10.
    buffer->bufferLength = buffer->bytesRecorded;
    if (midiOutLongMsg(port->device, buffer) != MMSYSERR_NOERROR) {
        // A device that refuses the message never hands the buffer back.
        OutPortBufferReturned(port, buffer);
    }
}

void WithdrawNotices(OutPort* port) {
    WithdrawNotice(port->closeNotice);
    WithdrawNotice(port->refillNotice);
    for (size_t i = 0; port->bufferList && port->bufferList[i]; ++i)
        WithdrawNotice(port->sysexNotices[i]);
}

// The device has closed: no callback can reach the record any more.
void ReleaseRecord(HWND window, OutPort* port) {
    (void)DestroyWindow(window);
    // Must come before the buffers are freed, because the loop over the notices is bounded by
    // bufferList.
    WithdrawNotices(port);
    OutPortFreeBuffers(port);
    delete[] port->queue;
    port->queue = nullptr;
    // Null when OutPortOpen gave up after opening the device.
    if (port->ownerWindow) (void)SendMessageA(port->ownerWindow, MM_MOM_CLOSE, 0, 0);
    delete port;
}

} // namespace

bool OutPortRegisterClass() {
    return RegisterGlobalClass(kOutPortClassName, OutPortWindowProc);
}

LRESULT OutPortWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* port = reinterpret_cast<OutPort*>(lParam);
    if (message == WM_MIDI_OUTSYSEX && port) {
        SendLongMessage(port, reinterpret_cast<MIDIHDR*>(wParam));
    } else if (message == MM_MOM_CLOSE && port) {
        ReleaseRecord(window, port);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
