#pragma once

#include "midi/record/performance_ring.h"
#include "midi/sync/sync_clock.h"

// The step's side of a recording (SyncSetRecording), on the timer thread.

// An event the step played, at its own song time.
inline void SyncRecord(const SyncClock* clock, uint32_t songTime, const MidiEvent& event) {
    if (PerformanceRing* ring = clock->recording.load(std::memory_order_acquire)) {
        MidiEvent recorded = event;
        recorded.time = songTime;
        (void)ring->Push(recorded);
    }
}

// A message the step sent at the song position it stands at.
inline void SyncRecordSent(const SyncClock* clock, uint32_t message) {
    if (PerformanceRing* ring = clock->recording.load(std::memory_order_acquire))
        (void)ring->Push(
            MidiEventFromMessage(clock->songPosition.load(std::memory_order_relaxed), message));
}
