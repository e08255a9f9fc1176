/*
 * Walks the queued song events up to the shift past the song position and puts the hands' notes in
 * their rings, where they wait for a key or expire. The place reached is kept in the solo state,
 * so each step goes on from there.
 */
#include "midi/out/out_port.h"
#include "midi/sync/solo_hand.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_loop.h"

namespace {

// A note event of a hand's channel enters that hand's ring, unless the key
// that sounded its note has been released already: then it silences the note
// at once.
void Examine(OutPort* port, SoloState& state, MidiEvent& event) {
    if (!SoloHolds(state, event.status)) return;
    const uint8_t channel = event.status & 0x0F;
    // A note-on of velocity 0 means a note-off; left as it was, it would wait for a key.
    if ((event.status & 0xF0) == kNoteOn && event.data2 == 0) event.status = kNoteOff | channel;
    const SoloHand hand =
        SoloNoteIsRight(state, channel, event.data1) ? SoloRightHand(state) : SoloLeftHand(state);
    uint16_t& held = hand.held[event.data1 & 0x7F];
    if (held == kSoloReleasePending) {
        event.status = hand.noteOff;
        held = 0;
        SoloSendTracked(port, MidiEventMessage(event));
        return;
    }
    // With a shift of 120, a note at 960 enters once the position reaches 840 and expires at 1080.
    SoloAppend(
        port, hand,
        {state.lookAheadTime + state.shift, event.status, event.data1, event.data2, event.data3});
}

} // namespace

void SoloLookAhead(OutPort* port, const SyncClock* clock) {
    SoloLookAheadTo(port, clock->songPosition);
}

void SoloLookAheadTo(OutPort* port, uint32_t songPosition) {
    SoloState& state = *port->solo;
    const uint32_t horizon = songPosition + state.shift;
    while (!state.lookAheadAtLoopEnd &&
           state.lookAheadCount < port->fillCount.load(std::memory_order_acquire)) {
        MidiEvent& event = port->queue[state.lookAheadIndex];
        // An event's time counts from the event before it, so the sum is its song time.
        if (state.lookAheadTime + event.time > horizon) break;
        state.lookAheadTime += event.time;
        if (event.status == kSyncLoopEnd) state.lookAheadAtLoopEnd = true;
        Examine(port, state, event);
        // The index runs from 0 to queueSize inclusive.
        state.lookAheadIndex =
            state.lookAheadIndex == port->queueSize ? 0 : state.lookAheadIndex + 1;
        ++state.lookAheadCount;
        ++state.lookAheadSeq;
    }
}
