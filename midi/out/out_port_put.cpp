/*
 * Takes events for an output port and picks their way out: at once to the device, into the current
 * system-exclusive buffer, or into the queue that the clock's steps read. Without a clock, the put
 * itself plays the queue out. Notes sent are recorded, so that a reset can silence them.
 */
#include "midi/messages.h"
#include "midi/out/out_port_buffers.h"
#include "midi/status_filter.h"
#include "midi/sync/sync_clock.h"

#include <atomic>

using namespace platform;

namespace {

constexpr uint8_t kSysexStatus = 0xF0;

bool IsUserEvent(uint8_t status) {
    return status >= 0x01 && status <= 0x7F;
}

void SendNow(OutPort* port, const MidiEvent& event) {
    const uint32_t message = MidiEventMessage(event);
    (void)midiOutShortMsg(port->device, message);
    OutPortTrackNote(MidiHandleOf(port), message);
}

bool ClockStarted(const OutPort* port) {
    const SyncClock* clock = port->clock.load();
    return clock && (clock->flags.load() & kSyncStarted) != 0;
}

// Without a clock nobody else reads the queue: it is played out at once.
void PlayQueueOut(OutPort* port) {
    while (port->fillCount.load(std::memory_order_acquire) != 0) {
        const MidiEvent event = port->queue[port->readIndex];
        port->readIndex = port->readIndex == port->queueSize ? 0 : port->readIndex + 1;
        // Given back only after the event is copied, or a put could overwrite the slot.
        port->fillCount.fetch_sub(1, std::memory_order_acq_rel);
        if (IsUserEvent(event.status)) {
            OutPortPostUserEvent(port->ownerWindow, event);
        } else if (event.status != 0) {
            // A tempo change has no clock to act on; as a short message it
            // would be a stray data byte on the wire.
            SendNow(port, event);
        }
    }
}

} // namespace

int16_t OutPortPut(MidiHandle handle, MidiEvent event) {
    OutPort* port = MidiRecordOf<OutPort>(handle);
    if (!port) return -1;
    // A filtered event counts as taken, so that the caller goes on to the next one instead of
    // offering it again.
    if (event.status != 0 && StatusFiltered(port->filter, event.status)) return 0;
    if (event.time == kMidiTimeNow) {
        if (event.status != kSysexStatus) SendNow(port, event);
        return 0;
    }
    if (event.status == kSysexStatus) {
        if (port->credit.load() <= 0) return -1;
        if ((port->flags.load() & kPortUseSysexBuffers) && !ClockStarted(port)) {
            // Fewer buffers than the credit allows may have been made; the
            // buffer's return asks for the byte again.
            if (!OutPortCurrentBufferFree(port)) return -1;
            OutPortAddSysexByte(handle, event);
            return 0;
        }
    }
    // The ring has queueSize + 1 slots: with size 64 the indices run from 0 to 64 before they
    // wrap. It is full at 64 events, and the caller must then offer the event again.
    if (port->fillCount.load(std::memory_order_acquire) == port->queueSize) return -1;
    port->queue[port->writeIndex] = event;
    port->writeIndex = port->writeIndex == port->queueSize ? 0 : port->writeIndex + 1;
    // Counted after the slot is written: the release pairs with the acquire in PlayQueueOut, which
    // thus never sees a count without its event.
    port->fillCount.fetch_add(1, std::memory_order_release);
    if (!port->clock.load()) PlayQueueOut(port);
    return 0;
}

void OutPortSetSourcePending(MidiHandle handle, bool pending) {
    if (OutPort* port = MidiRecordOf<OutPort>(handle))
        port->sourcePending.store(pending, std::memory_order_release);
}

// The table has one entry per note and one bit per channel. 0x643C92 is note 60 on channel bit 2
// with velocity 100, so it sets 0x0004 in entry 60; 0x003C92, with velocity 0, clears it like a
// note-off.
void OutPortTrackNote(MidiHandle handle, uint32_t shortMessage) {
    OutPort* port = MidiRecordOf<OutPort>(handle);
    if (!port) return;
    const uint8_t status = shortMessage & 0xFF;
    const uint8_t kind = status & 0xF0;
    if (kind != 0x80 && kind != 0x90) return;
    const uint16_t channelBit = uint16_t(1u << (status & 0x0F));
    std::atomic_ref<uint16_t> entry(port->noteTable[(shortMessage >> 8) & 0x7F]);
    const bool sounding = kind == 0x90 && ((shortMessage >> 16) & 0xFF) != 0;
    if (sounding) {
        entry.fetch_or(channelBit);
    } else {
        entry.fetch_and(uint16_t(~channelBit));
    }
}

// False without a clock, so that the owner's refill request still leads to a Fill.
bool OutPortClockStopped(MidiHandle handle) {
    const OutPort* port = MidiRecordOf<OutPort>(handle);
    return port && port->clock.load() && !ClockStarted(port);
}

// The data bytes are packed with the first one highest: 0x12, 0x34, 0x56 become 0x123456.
void OutPortPostUserEvent(HWND window, MidiEvent event) {
    const LPARAM lParam = LPARAM(event.data1) << 16 | LPARAM(event.data2) << 8 | event.data3;
    (void)PostMessageA(window, WM_MIDI_USERBASE + event.status, 0, lParam);
}
