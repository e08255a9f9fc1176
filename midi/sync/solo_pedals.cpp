/*
 * Sends controller value 0 for each pedal held down: a mask of 5 lets go of controllers 64 and 67.
 */
#include "midi/out/out_port.h"
#include "midi/sync/solo_hand.h"

#include <iterator>

using namespace platform;

void SoloReleasePedals(OutPort* port, bool record) {
    SoloState& state = *port->solo;
    // Reads and clears the mask in one step, so no second call repeats these releases.
    const uint8_t down = state.pedalsDown.exchange(0);
    for (unsigned pedal = 0; pedal < std::size(kSoloPedals); ++pedal) {
        if ((down >> pedal & 1) == 0) continue;
        for (const uint8_t channel : {state.rightChannel, state.leftChannel}) {
            if (channel == kSoloNoHand) continue;
            const uint32_t message = (0xB0u | channel) | uint32_t(kSoloPedals[pedal]) << 8;
            if (record)
                SoloSend(port, message);
            else
                (void)midiOutShortMsg(port->device, message);
            // Hands that share a channel need one release.
            if (state.rightChannel == state.leftChannel) break;
        }
    }
}
