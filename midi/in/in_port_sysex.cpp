/*
 * Manages the life of a port's system-exclusive input buffers. Each is allocated, prepared and
 * lent to the device, comes back through the callback into the returned ring, and is unprepared
 * and freed from there. returnedCount tells how many ring slots are filled, and both ring indices
 * wrap at sysexBufferCount.
 */
#include "midi/in/in_port_sysex.h"

#include "midi/out/out_port.h"

#include <new>

using namespace platform;

namespace {

// A buffer that cannot be had or lent is simply missing; the port works with
// fewer.
void LendOneBuffer(InPort* port) {
    auto* header = new (std::nothrow) MIDIHDR{};
    auto* data = new (std::nothrow) uint8_t[port->sysexBufferSize];
    // Either allocation may have failed alone; deleting a null pointer does nothing, so both can
    // be released without checking which.
    if (!header || !data) {
        delete header;
        delete[] data;
        return;
    }
    header->data = data;
    header->bufferLength = port->sysexBufferSize;
    if (midiInPrepareHeader(port->device, header) != MMSYSERR_NOERROR) {
        delete[] data;
        delete header;
        return;
    }
    if (midiInAddBuffer(port->device, header) != MMSYSERR_NOERROR) {
        (void)midiInUnprepareHeader(port->device, header);
        delete[] data;
        delete header;
    }
}

} // namespace

void InPortLendSysexBuffers(InPort* port) {
    port->sysexBufferCount = uint16_t(port->flags.load() & kPortSysexCountMask);
    port->ringWriteIndex = port->ringReadIndex = 0;
    port->returnedCount.store(0);
    if (port->sysexBufferCount != 0) {
        port->returnedBuffers = new (std::nothrow) MIDIHDR* [port->sysexBufferCount] {};
    }
    if (!port->returnedBuffers) {
        port->flags.fetch_and(~kPortUseSysexBuffers);
        return;
    }
    for (uint16_t i = 0; i < port->sysexBufferCount; ++i) LendOneBuffer(port);
}

void InPortFreeSysexBuffers(InPort* port) {
    // Goes from the oldest returned buffer onwards; with 8 slots the read index runs 6, 7, 0.
    // Buffers not yet counted as returned are not released.
    while (port->returnedCount.load() != 0) {
        MIDIHDR* header = port->returnedBuffers[port->ringReadIndex];
        (void)midiInUnprepareHeader(port->device, header);
        delete[] header->data;
        delete header;
        port->ringReadIndex =
            port->ringReadIndex + 1 == port->sysexBufferCount ? 0 : port->ringReadIndex + 1;
        port->returnedCount.fetch_sub(1);
    }
    delete[] port->returnedBuffers;
    // The input callback tests this pointer before keeping a buffer, so it must not hold the freed
    // address.
    port->returnedBuffers = nullptr;
}
