/*
 * Makes, frees and takes back the system-exclusive buffers of an output port. The buffer list is
 * packed and ends at a null entry, which is how the loops here find its end without a stored
 * count. A returning buffer is made ready, loses its mark, is taken off the clock's count, and
 * gives its credit back before the refill notice goes out.
 */
#include "midi/out/out_port_buffers.h"

#include "midi/messages.h"
#include "midi/sync/sync_clock.h"

#include <atomic>
#include <new>
#include <thread>

using namespace platform;

namespace {

void FreeBuffer(MIDIHDR* buffer) {
    delete[] buffer->data;
    delete buffer;
}

MIDIHDR* MakeBuffer(HMIDIOUT device, uint16_t size) {
    auto* buffer = new (std::nothrow) MIDIHDR{};
    if (!buffer) return nullptr;
    buffer->data = new (std::nothrow) uint8_t[size]();
    buffer->bufferLength = size;
    if (!buffer->data || midiOutPrepareHeader(device, buffer) != MMSYSERR_NOERROR) {
        FreeBuffer(buffer);
        return nullptr;
    }
    return buffer;
}

} // namespace

bool OutPortMakeBuffers(OutPort* port, unsigned count) {
    // The extra zeroed slot is the terminator, present even when count is 0.
    port->bufferList = new (std::nothrow) MIDIHDR*[count + 1]();
    port->sysexNotices = new (std::nothrow) PostedNotice[count + 1];
    if (!port->bufferList || !port->sysexNotices) {
        OutPortFreeBuffers(port);
        return false;
    }
    unsigned made = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (MIDIHDR* buffer = MakeBuffer(port->device, port->bufferSize)) {
            // Failures leave no gap: if the second of four buffers fails, entries 0 to 2 are
            // filled and entry 3 stays null.
            port->bufferList[made++] = buffer;
        }
    }
    port->currentBuffer = 0;
    if (count > 0 && made == 0) {
        OutPortFreeBuffers(port);
        return false;
    }
    return true;
}

void OutPortUnprepareBuffers(OutPort* port) {
    if (!port->bufferList) return;
    for (MIDIHDR** buffer = port->bufferList; *buffer; ++buffer) {
        (void)midiOutUnprepareHeader(port->device, *buffer);
    }
}

void OutPortFreeBuffers(OutPort* port) {
    delete[] port->sysexNotices;
    port->sysexNotices = nullptr;
    if (!port->bufferList) return;
    for (MIDIHDR** buffer = port->bufferList; *buffer; ++buffer) FreeBuffer(*buffer);
    delete[] port->bufferList;
    port->bufferList = nullptr;
}

void OutPortForgetClock(OutPort* port) {
    // Sequentially consistent with the returning side: a buffer that counted
    // itself in before this store is waited for, one that counts itself in
    // later finds no clock.
    port->clock.store(nullptr);
    while (port->buffersComingBack.load() != 0) std::this_thread::yield();
}

void OutPortBufferReturned(OutPort* port, MIDIHDR* buffer) {
    buffer->bytesRecorded = 0;
    buffer->bufferLength = port->bufferSize;
    // The exchange lets only the first return of a handed-over buffer go on, so credit is never
    // given twice. Length and byte count are reset before it, since a cleared mark allows
    // refilling.
    if (OutPortBufferMark(buffer).exchange(0, std::memory_order_acq_rel) == 0) return;
    port->buffersComingBack.fetch_add(1);
    if (SyncClock* clock = port->clock.load()) {
        clock->sysexInFlight.fetch_sub(1);
    }
    port->buffersComingBack.fetch_sub(1);
    // Only the return that completes the credit clears the busy bit: with a limit of 4, going from
    // 3 to 4 does, from 2 to 3 does not.
    if (port->credit.fetch_add(1) + 1 == port->creditLimit) {
        port->flags.fetch_and(~kOutPortBusy);
    }
    // Linked ports too: a refill refused for want of credit waits for this.
    (void)PostNotice(port->refillNotice);
}
