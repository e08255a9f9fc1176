#pragma once

#include "midi/in/in_port.h"

// The port's queue, its last stamp and its ring of returned buffers have two
// writers: the input callback (short messages, returned buffers) and, while
// the clock plays, the user-interface thread recording tempo changes. One
// writes at a time. A callback that finds the recording writing leaves its
// entry for it and goes on; the recording waits for the callback's turn to
// end, which is one entry long.

// The input callback: stamps and stores the entry and tells the owner window,
// on this thread or on the other writer's. Never allocates or waits.
void InPortEnqueue(InPort* port, InPortEntry entry);

// The user-interface thread: appends a tempo change stamped with the clock's
// song time. Waits, if it must, for the callback to finish one entry.
void InPortRecordTempo(InPort* port, const SyncClock* clock, uint32_t tempo);
