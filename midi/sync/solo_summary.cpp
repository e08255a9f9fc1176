#include "midi/out/out_port.h"
#include "midi/sync/solo_hand.h"

namespace {

bool IsNoteOnOfHand(const SoloState& state, const MidiEvent& event, bool right) {
    return (event.status & 0xF0) == kNoteOn && event.data2 != 0 && SoloHolds(state, event.status) &&
           SoloNoteIsRight(state, event.status & 0x0F, event.data1) == right;
}

// The song time of the hand's next note-on beyond the look-ahead, among the
// events queued so far.
uint32_t NextNoteAhead(const OutPort* port, SoloState& state, SoloPreview& preview, bool right) {
    const int32_t lead = int32_t(preview.seq - state.lookAheadSeq);
    // Once the look-ahead has met the note found (it waits in the ring now),
    // or has gone past where the search stopped, the search starts again at
    // the look-ahead.
    if (lead < 0 || (lead == 0 && preview.found != kSyncNoNote)) {
        preview = {state.lookAheadIndex, state.lookAheadTime, state.lookAheadSeq, kSyncNoNote};
    }
    if (preview.found != kSyncNoNote) return preview.found;
    // Counted from the drain's read index, like the look-ahead's count.
    uint32_t looked = state.lookAheadCount + uint32_t(preview.seq - state.lookAheadSeq);
    const uint32_t queued = port->fillCount.load(std::memory_order_acquire);
    while (looked < queued) {
        const MidiEvent& event = port->queue[preview.index];
        preview.time += event.time;
        preview.index = preview.index == port->queueSize ? 0 : preview.index + 1;
        ++preview.seq;
        ++looked;
        if (IsNoteOnOfHand(state, event, right)) {
            preview.found = preview.time;
            break;
        }
    }
    return preview.found;
}

SyncHandSummary Summarise(const OutPort* port, SoloState& state, const SoloHand& hand,
                          uint8_t channel, SoloPreview& preview) {
    SyncHandSummary summary;
    if (channel == kSoloNoHand) return summary;
    // The ring is in song order: its first unsounded note-on is the earliest.
    for (unsigned k = 0; k < hand.count; ++k) {
        const SoloRingEntry& entry = SoloRingAt(hand, k);
        if (entry.status != hand.noteOn) continue;
        if (summary.waiting++ == 0) summary.nextNote = entry.stamp - state.shift;
    }
    if (summary.waiting == 0) summary.nextNote = NextNoteAhead(port, state, preview, hand.right);
    return summary;
}

} // namespace

void SoloSummarise(OutPort* port, SyncHandSummary& right, SyncHandSummary& left) {
    SoloState& state = *port->solo;
    right = Summarise(port, state, SoloRightHand(state), state.rightChannel, state.rightPreview);
    left = Summarise(port, state, SoloLeftHand(state), state.leftChannel, state.leftPreview);
}
