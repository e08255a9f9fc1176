#include "midi/messages.h"
#include "midi/out/out_port_buffers.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_loop.h"
#include "midi/sync/sync_record.h"
#include "midi/sync/sync_step.h"

#include <atomic>

using namespace platform;

namespace {

constexpr uint8_t kSysexStatus = 0xF0;

// The note events of the hands' channels wait for the performer's keys.
bool HeldForSolo(const OutPort* port, uint8_t status) {
    return port->solo && SoloHolds(*port->solo, status);
}

bool MayTake(const OutPort* port, const MidiEvent& event) {
    // A byte whose buffer is not free waits for a later step.
    if (event.status == kSysexStatus) return OutPortCurrentBufferFree(port);
    // The credit as well as the bit: the last buffer out, coming back, may
    // clear the bit just after this step handed over the next one.
    return (port->flags.load() & kOutPortBusy) == 0 && port->credit.load() >= port->creditLimit;
}

void Play(OutPort* port, SyncClock* clock, const MidiEvent& event) {
    if (event.status == 0) {
        if (const uint32_t tempo = MidiEventTempo(event)) {
            SyncRetempo(clock, port->lastTakenTime, tempo * 256);
            SyncTimelineChange(clock, port->lastTakenTime, tempo, clock->timeline.current.percent);
            SyncRecord(clock, port->lastTakenTime, event);
        }
    } else if (event.status < 0x80) {
        OutPortPostUserEvent(port->ownerWindow, event);
    } else if (event.status == kSysexStatus) {
        OutPortAddSysexByte(MidiHandleOf(port), event);
        SyncRecord(clock, port->lastTakenTime, event);
    } else if (SyncIsLoopMark(event.status)) {
        SyncTakeLoopMark(port, clock, event);
    } else if (!HeldForSolo(port, event.status)) {
        const uint32_t message = MidiEventMessage(event);
        clock->lastSongDueNs = SyncDueOfTick(clock, port->lastTakenTime);
        SyncSendAt(port->device, message, clock->lastSongDueNs);
        OutPortTrackNote(MidiHandleOf(port), message);
        SyncRecord(clock, port->lastTakenTime, event);
    }
}

} // namespace

void OutPortDrain(OutPort* port, SyncClock* clock) {
    const uint16_t refillMark = port->queueSize / 4;
    while (port->fillCount.load(std::memory_order_acquire) != 0) {
        // An event queued after this step's look-ahead has not been seen by
        // it; taken now, a note event of the hands would be lost, and with it
        // perhaps the note-off of a note the performer is holding.
        if (port->solo && port->solo->lookAheadCount == 0) break;
        const MidiEvent event = port->queue[port->readIndex];
        if (event.time > clock->songPosition - port->lastTakenTime) break;
        if (!MayTake(port, event)) break;
        port->lastTakenTime += event.time;
        Play(port, clock, event);
        port->readIndex = port->readIndex == port->queueSize ? 0 : port->readIndex + 1;
        if (port->fillCount.fetch_sub(1, std::memory_order_acq_rel) == refillMark) {
            (void)PostNotice(port->refillNotice);
        }
        if (port->solo) --port->solo->lookAheadCount;
    }
}
