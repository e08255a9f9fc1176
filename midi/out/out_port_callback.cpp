/*
 * Runs when the output device reports back: finished buffers are prepared again and returned to
 * the port, and the device's closing is passed on as a notice.
 */
#include "midi/messages.h"
#include "midi/out/out_port_buffers.h"

using namespace platform;

void OutPortDeviceCallback(HMIDIOUT device, uint32_t message, uintptr_t instance, uintptr_t param1,
                           uintptr_t) {
    auto* port = reinterpret_cast<OutPort*>(instance);
    if (!port) return;
    if (message == MOM_DONE && param1) {
        auto* buffer = reinterpret_cast<MIDIHDR*>(param1);
        (void)midiOutPrepareHeader(device, buffer);
        // Comes after the prepare call, because clearing the mark lets other code fill the buffer.
        OutPortBufferReturned(port, buffer);
    } else if (message == MOM_CLOSE) {
        (void)PostNotice(port->closeNotice);
    }
}
