#include "midi/messages.h"
#include "midi/out/out_port_buffers.h"
#include "midi/sync/sync_clock.h"

using namespace platform;

namespace {

void HandOver(OutPort* port, MIDIHDR* buffer) {
    PostedNotice& handOver = port->sysexNotices[port->currentBuffer];
    const MIDIHDR* next = port->bufferList[port->currentBuffer + 1];
    port->currentBuffer = next ? port->currentBuffer + 1 : 0;
    port->credit.fetch_sub(1);
    port->flags.fetch_or(kOutPortBusy);
    if (SyncClock* clock = port->clock.load()) clock->sysexInFlight.fetch_add(1);
    OutPortBufferMark(buffer).store(1, std::memory_order_release);
    if (!PostNotice(handOver)) {
        // No hidden window to send it: the buffer never comes back by itself,
        // and the port must not wait for it for ever.
        OutPortBufferReturned(port, buffer);
    }
}

} // namespace

void OutPortAddSysexByte(MidiHandle handle, MidiEvent event) {
    OutPort* port = MidiRecordOf<OutPort>(handle);
    if (!port) return;
    MIDIHDR* buffer = OutPortCurrentBuffer(port);
    if (!buffer) return;
    buffer->data[buffer->bytesRecorded++] = event.data1;
    if (buffer->bytesRecorded >= buffer->bufferLength || event.data1 == 0xF7) {
        HandOver(port, buffer);
    }
}
