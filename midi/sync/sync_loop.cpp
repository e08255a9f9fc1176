#include "midi/sync/sync_loop.h"

#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_record.h"

#include <atomic>

using namespace platform;

namespace {

constexpr uint32_t kSongPositionPointer = 0xF2;
constexpr uint32_t kMidiContinue = 0xFB;

// Each as a note-off of its own at the pass's end, recorded: the take
// keeps the passes as they sounded.
void SilenceAt(OutPort* port, SyncClock* clock, uint32_t tick, int64_t due) {
    for (uint8_t note = 0; note < 128; ++note) {
        const uint16_t channels = std::atomic_ref<uint16_t>(port->noteTable[note]).exchange(0);
        for (uint8_t channel = 0; channel < 16; ++channel) {
            if ((channels >> channel & 1) == 0) continue;
            const MidiEvent off{tick, uint8_t(0x80 | channel), note, 0, 0};
            SyncSendAt(port->device, MidiEventMessage(off), due);
            SyncRecord(clock, tick, off);
        }
    }
}

// Clock-following gear is told where the song now stands, in sixteenths,
// and goes on from there with the timing clocks that follow.
void Locate(OutPort* port, const SyncClock* clock, uint32_t songTime, int64_t due) {
    if (clock->mode == kSyncExternal || (port->flags.load() & kPortRealTime) == 0) return;
    const uint32_t sixteenths = clock->resolution ? songTime * 4 / clock->resolution : 0;
    SyncSendAt(port->device,
               kSongPositionPointer | (sixteenths & 0x7F) << 8 | (sixteenths >> 7 & 0x7F) << 16,
               due);
    SyncSendAt(port->device, kMidiContinue, due);
}

} // namespace

void SyncTakeLoopMark(OutPort* port, SyncClock* clock, const MidiEvent& mark) {
    const uint32_t tick = port->lastTakenTime;
    const int64_t due = SyncDueOfTick(clock, tick);
    if (mark.status == kSyncLocate) {
        const uint32_t songTime =
            uint32_t(mark.data1) << 16 | uint32_t(mark.data2) << 8 | mark.data3;
        clock->songOffset.store(songTime - tick, std::memory_order_relaxed);
        Locate(port, clock, songTime, due);
        return;
    }
    // The pedals first: a synthesizer keeps sustained notes ringing past
    // their note-offs.
    if (port->solo) SoloEndPass(port, due);
    SilenceAt(port, clock, tick, due);
    port->loopEndsTaken.fetch_add(1, std::memory_order_release);
    (void)PostNotice(port->refillNotice);
}

bool SyncQueueStartsWithMark(const OutPort* port) {
    return port->fillCount.load(std::memory_order_acquire) != 0 &&
           SyncIsLoopMark(port->queue[port->readIndex].status);
}
