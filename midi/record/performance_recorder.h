#pragma once

#include "midi/handle.h"
#include "midi/record/performance_ring.h"
#include "midi/record/performance_take.h"

#include <cstdint>

// Records the last performance on a clock: what its steps send to the output
// and the tempos they play, through a ring that Collect empties. Everything
// here runs on the user-interface thread; the clock's steps only write into
// the ring, and never wait for it: a full ring drops, and counts, what finds
// no room.
class CPerformanceRecorder {
public:
    explicit CPerformanceRecorder(uint32_t ringCapacity = PerformanceRing::kDefaultCapacity);
    // Ends a take still recording: destroy the recorder before the clock.
    ~CPerformanceRecorder();
    CPerformanceRecorder(const CPerformanceRecorder&) = delete;
    CPerformanceRecorder& operator=(const CPerformanceRecorder&) = delete;

    // Forgets the last take and records a new one from the clock's next step,
    // at its resolution and tempo as they stand: call it after the song is
    // loaded and before the clock starts. False for a bad clock handle.
    [[nodiscard]] bool Begin(MidiHandle clock);
    // Moves what the ring holds into the take; call it often enough that the
    // ring never fills (ten times a second leaves room for far more than any
    // song sends).
    void Collect();
    // Once the clock has stopped: collects the rest and ends the take at the
    // clock's song position. Nothing when no take is recording.
    void End();

    bool IsRecording() const { return clock_ != 0; }
    // Whether the take holds anything: what a save needs.
    bool HasPerformance() const { return !take_.events.empty(); }
    // Events the ring had no room for in this take.
    uint32_t Dropped() const { return ring_.Dropped(); }
    const PerformanceTake& Take() const { return take_; }

private:
    PerformanceRing ring_;
    MidiHandle clock_ = 0;
    PerformanceTake take_;
};
