/*
 * Starts, stops and closes an input port through its handle, and switches its system-exclusive
 * buffers on or off through the filter mask. The started bit in the port's flags follows the
 * device calls that succeed and decides whether the device is started again after a reset.
 * Wherever buffers are freed, the device is reset first, so that the callback has put them in the
 * returned ring by then.
 */
#include "midi/in/in_port_sysex.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"

using namespace platform;

namespace {

constexpr uint32_t kSysexOffFilterBit = 0x80;
constexpr uint16_t kDefaultSysexBufferSize = 512;
constexpr uint32_t kDefaultSysexBufferCount = 32;

bool Started(const InPort* port) {
    return (port->flags.load() & kInPortStarted) != 0;
}

void SysexOff(InPort* port) {
    port->flags.fetch_and(~kPortUseSysexBuffers);
    (void)midiInReset(port->device);
    InPortFreeSysexBuffers(port);
    // The reset stopped the input.
    if (Started(port)) (void)midiInStart(port->device);
}

void SysexOn(InPort* port) {
    port->flags.fetch_or(kPortUseSysexBuffers);
    if (port->sysexBufferSize == 0) port->sysexBufferSize = kDefaultSysexBufferSize;
    if ((port->flags.load() & kPortSysexCountMask) == 0) {
        // The count bits are zero here, so or-ing in the default gives exactly 32; a count chosen
        // at opening, such as 8, is kept.
        port->flags.fetch_or(kDefaultSysexBufferCount);
    }
    InPortLendSysexBuffers(port);
}

} // namespace

uint32_t InPortStart(MidiHandle handle) {
    InPort* port = MidiRecordOf<InPort>(handle);
    if (!port) return 1;
    // A second start must not rewind the indices of a queue that is being filled.
    if (Started(port)) return 0;
    port->readIndex.store(0);
    port->writeIndex.store(0);
    // With a linked clock, the first stamp after a start is therefore the full song position.
    port->lastTime = 0;
    const MMRESULT result = midiInStart(port->device);
    if (result == MMSYSERR_NOERROR) port->flags.fetch_or(kInPortStarted);
    return result;
}

uint32_t InPortStop(MidiHandle handle) {
    InPort* port = MidiRecordOf<InPort>(handle);
    if (!port) return 1;
    const MMRESULT result = midiInStop(port->device);
    if (result == MMSYSERR_NOERROR) port->flags.fetch_and(~kInPortStarted);
    return result;
}

// Returns 0 only for a handle without a record. The record itself stays alive here and is deleted
// by the notification window when the close notice arrives.
uint32_t InPortClose(MidiHandle handle) {
    InPort* port = MidiRecordOf<InPort>(handle);
    if (!port) return 0;
    if (Started(port)) (void)InPortStop(handle);
    // The clock must not record tempo changes into a queue that is about to go.
    SyncClock* clock = port->clock.load();
    if (clock && clock->linkedInput == port) clock->linkedInput = nullptr;
    (void)midiInReset(port->device);
    if (port->flags.load() & kPortUseSysexBuffers) InPortFreeSysexBuffers(port);
    (void)midiInClose(port->device);
    return 1;
}

uint32_t InPortGetFilter(MidiHandle handle) {
    const InPort* port = MidiRecordOf<InPort>(handle);
    return port ? port->filter.load() : 0;
}

void InPortSetFilter(MidiHandle handle, uint32_t mask) {
    InPort* port = MidiRecordOf<InPort>(handle);
    if (!port) return;
    port->filter.store(mask);
    // The buffers change only when the mask disagrees with the present state, so setting the same
    // mask twice does not reset the device again.
    const bool inUse = (port->flags.load() & kPortUseSysexBuffers) != 0;
    if ((mask & kSysexOffFilterBit) && inUse) {
        SysexOff(port);
    } else if (!(mask & kSysexOffFilterBit) && !inUse) {
        SysexOn(port);
    }
}
