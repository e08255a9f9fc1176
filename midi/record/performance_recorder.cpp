/*
 * Keeps one take at a time. A nonzero clock_ marks it as running: Begin lends the clock the
 * emptied ring, Collect drains it, and End takes the ring back before the last drain.
 */
#include "midi/record/performance_recorder.h"

#include "midi/sync/sync_clock.h"

CPerformanceRecorder::CPerformanceRecorder(uint32_t ringCapacity) : ring_(ringCapacity) {}

CPerformanceRecorder::~CPerformanceRecorder() {
    End();
}

bool CPerformanceRecorder::Begin(MidiHandle clock) {
    End();
    if (!MidiRecordOf<SyncClock>(clock)) return false;
    ring_.Clear();
    take_ = PerformanceTake{};
    take_.division = SyncGetResolution(clock);
    take_.startTempo = SyncGetTempo(clock);
    clock_ = clock;
    SyncSetRecording(clock, &ring_);
    return true;
}

void CPerformanceRecorder::Collect() {
    if (clock_ != 0) (void)ring_.TakeInto(take_.events);
}

void CPerformanceRecorder::End() {
    if (clock_ == 0) return;
    // Once no step can push, what is left in the ring is the take's end.
    SyncSetRecording(clock_, nullptr);
    // A message without its last byte never reached the slots, so it is counted as dropped here.
    ring_.DropOpenMessage();
    (void)ring_.TakeInto(take_.events);
    take_.endTime = MidiRecordOf<SyncClock>(clock_)->songPosition.load();
    clock_ = 0;
}
