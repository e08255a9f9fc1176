/*
 * Sorts what the MIDI input device reports on its callback thread. A short message must pass the
 * port's filter and then the linked clock, which may consume it; what remains is queued with its
 * arrival time, while returned buffers skip both tests. The count around these paths is raised
 * before the clock pointer is loaded, and InPortForgetClock clears that pointer before it waits
 * for zero, so neither order may be reversed.
 */
#include "midi/in/in_port_callback.h"

#include "midi/in/in_port_queue.h"
#include "midi/messages.h"
#include "midi/out/out_port.h"
#include "midi/status_filter.h"
#include "midi/sync/sync_clock.h"

#include <thread>

using namespace platform;

namespace {

constexpr uint8_t kTimingClock = 0xF8;
constexpr uint8_t kStart = 0xFA;
constexpr uint8_t kContinue = 0xFB;
constexpr uint8_t kStop = 0xFC;

// Real-time messages drive a linked clock that follows an external one;
// true when the message was taken for that.
bool DriveClock(InPort* port, uint8_t status) {
    SyncClock* clock = port->clock.load();
    if (!clock || (port->flags.load() & kPortRealTime) == 0) return false;
    if (clock->mode != kSyncExternal || (clock->flags.load() & kSyncStarted) == 0) return false;
    switch (status) {
    case kTimingClock:
        SyncExternalClock(MidiHandleOf(clock));
        return true;
    case kStart:
    // Both only set the running bit; the song position is not touched here.
    case kContinue:
        clock->flags.fetch_or(kSyncRunning);
        return true;
    case kStop:
        clock->flags.fetch_and(uint16_t(~kSyncRunning));
        return true;
    default:
        return false;
    }
}

void Received(InPort* port, uint32_t message, uint32_t deviceMilliseconds) {
    // The status is the lowest byte: 0x7F3C90 gives 0x90, with data bytes 0x3C and 0x7F above it.
    const uint8_t status = message & 0xFF;
    // Filtering comes first, so a masked timing clock does not drive the clock either.
    if (StatusFiltered(port->filter.load(std::memory_order_relaxed), status)) return;
    if (DriveClock(port, status)) return;
    InPortEntry entry{InPortEntryKind::ShortMessage, message, deviceMilliseconds};
    // Taken before queueing, because the tempo-recording thread may store the entry later.
    entry.arrivalNs = midiInArrivalNs();
    InPortEnqueue(port, entry);
}

} // namespace

void InPortInputCallback(HMIDIIN, uint32_t message, uintptr_t instance, uintptr_t param1,
                         uintptr_t param2) {
    auto* port = reinterpret_cast<InPort*>(instance);
    if (!port->queue) return;
    switch (message) {
    case MIM_DATA:
        port->callbacksAtClock.fetch_add(1);
        Received(port, uint32_t(param1), uint32_t(param2));
        port->callbacksAtClock.fetch_sub(1);
        break;
    case MIM_LONGDATA:
    case MIM_LONGERROR:
        port->callbacksAtClock.fetch_add(1);
        // Without the ring there is nowhere to keep the buffer.
        if (port->returnedBuffers) {
            InPortEntry returned{InPortEntryKind::ReturnedBuffer};
            returned.buffer = reinterpret_cast<MIDIHDR*>(param1);
            InPortEnqueue(port, returned);
        }
        port->callbacksAtClock.fetch_sub(1);
        break;
    case MIM_CLOSE:
        (void)PostNotice(port->closeNotice);
        break;
    default:
        break;
    }
}

void InPortForgetClock(InPort* port) {
    // Sequentially consistent with the callback: one that counted itself in
    // before this store is waited for, one that counts itself in later finds
    // no clock.
    port->clock.store(nullptr);
    while (port->callbacksAtClock.load() != 0) std::this_thread::yield();
}
