/*
 * Ends a pass for both hands while sendDueNs holds the due time, so that all they send leaves
 * then.
 */
#include "midi/out/out_port.h"
#include "midi/sync/solo_hand.h"

#include <algorithm>

void SoloEndPass(OutPort* port, int64_t due) {
    SoloState& state = *port->solo;
    state.sendDueNs = due;
    SoloReleasePedals(port, true);
    for (const SoloHand& hand : {SoloRightHand(state), SoloLeftHand(state)}) {
        while (hand.count != 0) SoloExpireOldest(port, hand);
        // Clears pending releases too, or one would silence its note in the next pass.
        std::fill(hand.held, hand.held + 128, 0);
    }
    std::fill(&state.keyMap[0][0], &state.keyMap[0][0] + 128 * kSoloChordLimit, 0);
    state.lookAheadAtLoopEnd = false;
    state.sendDueNs = kSyncAtOnce;
}
