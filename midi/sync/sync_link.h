#pragma once

// Keeping steps away from a port while the user-interface thread changes it.
// A step sets the step-in-progress bit before it loads the linked-port array,
// both sequentially consistent, so that once an array is published and the
// step then in progress has ended (the bit seen clear, or the count of ended
// steps seen raised), no step can still hold the array it replaced.
// Arrays are allocated with new[] and released with delete[].

struct OutPort;
struct SyncClock;

// Takes the port out of the array the steps walk and waits until no step can
// reach it; returns the array to put back with SyncRestorePorts, or null when
// the port is not linked to the clock. User-interface thread only.
[[nodiscard]] OutPort** SyncHidePort(SyncClock* clock, OutPort* port);
void SyncRestorePorts(SyncClock* clock, OutPort** saved);
