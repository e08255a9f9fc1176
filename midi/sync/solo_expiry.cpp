/*
 * Lets the oldest entries of each hand's ring leave, the right hand first, until the front one is
 * stamped later than the song position; a stamp equal to it has expired.
 */
#include "midi/out/out_port.h"
#include "midi/sync/solo_hand.h"
#include "midi/sync/sync_clock.h"

namespace {

void ExpireDue(OutPort* port, const SoloHand& hand, uint32_t songPosition) {
    while (hand.count != 0 && SoloRingAt(hand, 0).stamp <= songPosition) {
        SoloExpireOldest(port, hand);
    }
}

} // namespace

void SoloExpiryStep(OutPort* port, const SyncClock* clock) {
    SoloExpireTo(port, clock->songPosition);
}

void SoloExpireTo(OutPort* port, uint32_t songPosition) {
    ExpireDue(port, SoloRightHand(*port->solo), songPosition);
    ExpireDue(port, SoloLeftHand(*port->solo), songPosition);
}
