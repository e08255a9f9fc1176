/*
 * Waits and pumps in turn until one pump returns 0.
 */
#include "app/port_closes.h"

#include "platform/midi/midi_service.h"
#include "platform/window/window.h"

void AwaitPortCloses() {
    do {
        platform::midiWaitForCallbacks();
    } while (platform::PumpMessages() != 0);
}
