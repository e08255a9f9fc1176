/*
 * Sends the engine's messages and keeps each hand's ring, in which write is the next slot to fill
 * and the oldest entry lies count slots behind it. Entries come in through SoloAppend and go out
 * through SoloExpireOldest.
 */
#include "midi/out/out_port.h"
#include "midi/sync/solo_hand.h"
#include "midi/sync/solo_results.h"
#include "midi/sync/sync_record.h"

using namespace platform;

void SoloSend(OutPort* port, uint32_t message) {
    SyncSendAt(port->device, message, port->solo->sendDueNs);
    if (const SyncClock* clock = port->clock.load(std::memory_order_relaxed))
        SyncRecordSent(clock, message);
}

void SoloSendTracked(OutPort* port, uint32_t message) {
    SoloSend(port, message);
    OutPortTrackNote(MidiHandleOf(port), message);
}

void SoloExpireOldest(OutPort* port, const SoloHand& hand) {
    const SoloRingEntry& oldest = SoloRingAt(hand, 0);
    // A waiting note-on nobody played is dropped; a used-up entry just leaves.
    if (oldest.status == hand.noteOff) {
        hand.held[oldest.note & 0x7F] = 0;
        SoloSendTracked(port, SoloEntryMessage(oldest));
    } else if (oldest.status == hand.noteOn) {
        SoloReportMissed(port, oldest, hand.right);
    }
    // Lowering the count alone moves the front on: with write at 3, a count of 5 puts the oldest
    // in slot 48, a count of 4 in slot 49.
    --hand.count;
}

void SoloAppend(OutPort* port, const SoloHand& hand, const SoloRingEntry& entry) {
    if (hand.count == kSoloRingSize) SoloExpireOldest(port, hand);
    hand.ring[hand.write] = entry;
    hand.write = hand.write + 1 == kSoloRingSize ? 0 : hand.write + 1;
    ++hand.count;
}
