#include "midi/sync/sync_clock.h"

void SyncSetRecording(MidiHandle handle, PerformanceRing* ring) {
    SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return;
    clock->recording.store(ring, std::memory_order_release);
    // A step that loaded the ring replaced may still be pushing into it.
    SyncWaitForIdleStep(clock);
}
