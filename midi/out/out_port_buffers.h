#pragma once

#include "midi/out/out_port.h"

#include <atomic>

// A system-exclusive buffer is marked from the moment it is handed over (posted
// to the hidden window) until it is back from the device. The mark lives in the
// header's user value; the thread that clears it gives the credit back, so each
// buffer is counted back exactly once.
inline std::atomic_ref<uintptr_t> OutPortBufferMark(platform::MIDIHDR* buffer) {
    return std::atomic_ref<uintptr_t>(buffer->user);
}

inline platform::MIDIHDR* OutPortCurrentBuffer(const OutPort* port) {
    return port->bufferList ? port->bufferList[port->currentBuffer] : nullptr;
}

// Bytes may go into the current buffer only while it is neither with the
// device nor waiting to be sent.
inline bool OutPortCurrentBufferFree(const OutPort* port) {
    platform::MIDIHDR* buffer = OutPortCurrentBuffer(port);
    return buffer && OutPortBufferMark(buffer).load(std::memory_order_acquire) == 0;
}

// Allocates and prepares up to count buffers; false when none could be made
// although some were asked for, or the list itself could not be had.
[[nodiscard]] bool OutPortMakeBuffers(OutPort* port, unsigned count);
void OutPortUnprepareBuffers(OutPort* port);
void OutPortFreeBuffers(OutPort* port);

// A buffer has come back (or could not be sent): ready it for reuse and give
// its credit back. Safe on any thread.
void OutPortBufferReturned(OutPort* port, platform::MIDIHDR* buffer);

void OutPortDeviceCallback(platform::HMIDIOUT device, uint32_t message, uintptr_t instance,
                           uintptr_t param1, uintptr_t param2);

// Stops using the device: buffers not yet back are counted back, the device is
// closed, and the record is released once the close notice reaches the hidden
// window.
void OutPortReleaseDevice(OutPort* port);
