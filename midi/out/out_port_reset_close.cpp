#include "midi/out/out_port_buffers.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_link.h"

#include <algorithm>
#include <atomic>

using namespace platform;

namespace {

constexpr uint8_t kAllNotesOff = 0x7B;

void SilenceNotes(OutPort* port) {
    for (uint32_t note = 0; note < 128; ++note) {
        const uint16_t channels = std::atomic_ref<uint16_t>(port->noteTable[note]).exchange(0);
        for (uint32_t channel = 0; channel < 16; ++channel) {
            if (channels >> channel & 1)
                (void)midiOutShortMsg(port->device, 0x90 | channel | note << 8);
        }
    }
    for (uint32_t channel = 0; channel < 16; ++channel) {
        (void)midiOutShortMsg(port->device, 0xB0 | channel | kAllNotesOff << 8);
    }
}

// The rest of a message begun in the current buffer was emptied out of the
// queue with everything else; left there, its head would be glued to the next
// message sent.
void DropUnfinishedSysex(OutPort* port) {
    MIDIHDR* buffer = OutPortCurrentBuffer(port);
    if (buffer && OutPortBufferMark(buffer).load(std::memory_order_acquire) == 0) {
        buffer->bytesRecorded = 0;
    }
}

// Runs while no step can reach the port.
MMRESULT ResetUnreached(OutPort* port) {
    port->fillCount = 0;
    port->writeIndex = 0;
    port->readIndex = 0;
    if (port->solo) {
        // Nothing is left for the look-ahead to have examined.
        port->solo->lookAheadIndex = 0;
        port->solo->lookAheadCount = 0;
        port->solo->lookAheadAtLoopEnd = false;
    }
    DropUnfinishedSysex(port);
    // What waits for its time would sound after the silence.
    (void)midiOutCancelScheduled(port->device);
    if (port->solo) SoloReleasePedals(port, false);
    SilenceNotes(port);
    return midiOutReset(port->device);
}

} // namespace

bool OutPortDropQueued(MidiHandle handle, uint32_t& lastTaken, uint32_t& position) {
    OutPort* port = MidiRecordOf<OutPort>(handle);
    SyncClock* clock = port ? port->clock.load() : nullptr;
    OutPort** saved = clock ? SyncHidePort(clock, port) : nullptr;
    if (!saved) return false;
    port->fillCount = 0;
    port->writeIndex = 0;
    port->readIndex = 0;
    lastTaken = port->lastTakenTime;
    position = std::max(clock->songPosition.load(std::memory_order_relaxed), lastTaken);
    if (port->solo) {
        // What is queued next follows the last event taken.
        port->solo->lookAheadIndex = 0;
        port->solo->lookAheadCount = 0;
        port->solo->lookAheadTime = lastTaken;
        port->solo->lookAheadAtLoopEnd = false;
    }
    DropUnfinishedSysex(port);
    SyncRestorePorts(clock, saved);
    return true;
}

int16_t OutPortReset(MidiHandle handle) {
    OutPort* port = MidiRecordOf<OutPort>(handle);
    if (!port) return 1;
    SyncClock* clock = port->clock.load();
    OutPort** saved = clock ? SyncHidePort(clock, port) : nullptr;
    const MMRESULT result = ResetUnreached(port);
    if (saved) SyncRestorePorts(clock, saved);
    return int16_t(result);
}

void OutPortReleaseDevice(OutPort* port) {
    port->closing = true;
    OutPortUnprepareBuffers(port);
    SyncClock* clock = port->clock.load();
    for (MIDIHDR** buffer = port->bufferList; buffer && *buffer; ++buffer) {
        // Posted but never to be sent: it must not keep the song from ending.
        const bool out = OutPortBufferMark(*buffer).exchange(0) != 0;
        if (out && clock) clock->sysexInFlight.fetch_sub(1);
    }
    (void)midiOutClose(port->device);
}

int16_t OutPortClose(MidiHandle handle) {
    OutPort* port = MidiRecordOf<OutPort>(handle);
    if (!port) return 0;
    // Unlinked first, so that the clock's steps let go of the port before
    // anything of it is reset or freed.
    if (SyncClock* clock = port->clock.load()) SyncUnlinkPort(clock, port);
    (void)OutPortReset(handle);
    OutPortReleaseDevice(port);
    if (port->solo) SoloFree(port->solo);
    port->solo = nullptr;
    return 1;
}
