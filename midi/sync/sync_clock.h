#pragma once

#include "midi/handle.h"
#include "midi/sync/sync_summary.h"
#include "midi/sync/sync_timeline.h"
#include "platform/window/window.h"

#include <atomic>
#include <cstdint>

struct OutPort;
struct InPort;
class PerformanceRing;

inline constexpr uint16_t kSyncStarted = 0x0001;
inline constexpr uint16_t kSyncRunning = 0x0002;
inline constexpr uint16_t kSyncStepInProgress = 0x0008;
inline constexpr uint16_t kSyncWaitingForClock = 0x0010;
inline constexpr uint16_t kSyncClockArrived = 0x0020;
inline constexpr uint16_t kSyncEndReported = 0x0040;

inline constexpr uint16_t kSyncInternal = 0;
inline constexpr uint16_t kSyncExternal = 1;
inline constexpr uint16_t kSyncKeep = 0xFFFF;

// The practice tempo, as a percentage of the song's: 25 to 200 in steps of 5.
inline constexpr uint16_t kSyncTempoPercentNormal = 100;
inline constexpr uint16_t kSyncTempoPercentMin = 25;
inline constexpr uint16_t kSyncTempoPercentMax = 200;
inline constexpr uint16_t kSyncTempoPercentStep = 5;

inline constexpr bool SyncTempoPercentValid(uint16_t percent) {
    return percent >= kSyncTempoPercentMin && percent <= kSyncTempoPercentMax &&
           percent % kSyncTempoPercentStep == 0;
}

// The time base of playback: turns the periodic timer into song time in ticks
// and drains the linked output queues when their events fall due.
struct SyncClock {
    platform::HWND notifyWindow = nullptr;
    uint16_t mode = 0;
    uint16_t period = 0;
    InPort* linkedInput = nullptr;
    std::atomic<uint16_t> flags{0};
    uint16_t timerId = 0;
    // The input callback stamps keys with the song position while a step moves
    // it, and the tempo is set from the user-interface thread while steps use it.
    std::atomic<uint32_t> songPosition{0};
    uint16_t beatTicks = 0;
    uint32_t beats = 0; // beat messages posted since the start
    std::atomic<uint32_t> scaledTempo{0};
    uint16_t resolution = 0;
    // resolution x period x 256000, times the tempo percentage / 100 on the
    // internal clock: playing every tempo 100 / percent times as long is
    // counting each period's share of a tick that much larger, which leaves
    // the divisor, and so the remainder, as they are when the percentage
    // changes. Wide enough for any resolution, period and percentage; set on
    // the user-interface thread while steps read it.
    std::atomic<uint64_t> increment{0};
    std::atomic<uint16_t> tempoPercent{kSyncTempoPercentNormal};
    // What is left of the tick division, in tempo units. Below 0, or at or
    // above the tempo, after a tempo change inside a step (SyncRetempo).
    int64_t remainder = 0;
    // Ends at a null entry. Steps walk it on the timer thread while the
    // user-interface thread links and unlinks ports: a changed array is
    // published whole, and the old one is freed only once no step can hold it.
    std::atomic<OutPort**> linkedPorts{nullptr};
    uint16_t ticksPerClock = 0;
    uint16_t clockTicks = 0;
    uint16_t countedTicks = 0;
    uint32_t clockMark = 0;
    std::atomic<uint16_t> sysexInFlight{0};
    // Raised as each step ends, before its step-in-progress bit is cleared: a
    // thread waiting for the step in progress to end sees it end even when
    // the next step begins at once.
    std::atomic<uint32_t> stepsEnded{0};
    // Raised by every start, on the user-interface thread, so that a summary
    // a step of an earlier start published is known for one.
    std::atomic<uint32_t> starts{0};
    SyncSummaryBoard summary;
    // Where the steps record what they send and the tempos they play, or
    // none; swapped on the user-interface thread (SyncSetRecording).
    std::atomic<PerformanceRing*> recording{nullptr};
    // When each tick is due, and how much later than that the accompaniment
    // leaves: a timer period, by which a step comes after the ticks it plays,
    // and a margin for a late wake-up. The timer thread's own once running.
    SyncTimeline timeline;
    int64_t latencyNs = 0;
    // When the last song event a step sent is due.
    int64_t lastSongDueNs = 0;
    // What the song position is short of the song's own time: a loop plays
    // its passes one after another in song position, and a count-in comes
    // before the song's first tick. Wraps, as the position does.
    std::atomic<uint32_t> songOffset{0};
};

// Where the song stands in its own time (what a window shows of it).
inline uint32_t SyncSongTime(const SyncClock* clock) {
    return clock->songPosition.load(std::memory_order_relaxed) +
           clock->songOffset.load(std::memory_order_relaxed);
}

// What the accompaniment waits beyond a period for a step that wakes late.
inline constexpr int64_t kSyncWakeMarginNs = 1'000'000;

[[nodiscard]] MidiHandle SyncCreate(MidiHandle existing, platform::HWND notifyWindow, uint16_t mode,
                                    uint16_t period);
uint32_t SyncDestroy(MidiHandle clock);
void SyncStart(MidiHandle clock);
void SyncContinue(MidiHandle clock);
// The three moves of a start, for a caller that must prime its queues while
// the clock counts as started (system-exclusive events are then queued) but
// before any step runs: rewind, arm, prime, run.
void SyncRewind(MidiHandle clock);
void SyncArm(MidiHandle clock);
void SyncRun(MidiHandle clock);
void SyncStop(MidiHandle clock);
uint32_t SyncSetTempo(MidiHandle clock, uint32_t microsecondsPerQuarter);
uint32_t SyncGetTempo(MidiHandle clock);
// The practice tempo: every tempo of the song, and the clock's own, plays
// 100 / percent times as long; song time, the time shift, MIDI clock out and
// the accompaniment follow. May be called while the clock runs (user-interface
// thread): the next step counts at the new rate, and song time goes on from
// where it stands. kMidiOk, kMidiNoClock for a bad handle, or
// kMidiBadTempoPercent when SyncTempoPercentValid refuses the value. A clock
// following an external timing clock keeps to it whatever the percentage.
uint32_t SyncSetTempoPercent(MidiHandle clock, uint16_t percent);
// 100 for a new clock; 0 for a bad handle.
uint16_t SyncGetTempoPercent(MidiHandle clock);
void SyncSetResolution(MidiHandle clock, uint16_t ticksPerQuarter);
uint16_t SyncGetResolution(MidiHandle clock);
void SyncTick(MidiHandle clock);
// Only the solo engine's share of a step, for keys that arrived since the
// last one: a key is answered when it arrives, not a period later.
void SyncKeyStep(MidiHandle clock);
void SyncExternalClock(MidiHandle clock);
void SyncTimerProc(uint32_t timerId, uint32_t message, uintptr_t clock, uintptr_t, uintptr_t);

// Records, from the next step on, every message the clock's steps send to its
// output ports (the accompaniment as the queue plays it, and the notes the
// solo engine sounds at the step's song time) and every tempo the queues
// play, each with its song time in ticks; timing clocks are not recorded.
// None ends the recording. User-interface thread: returns once no step can
// still write into the ring it replaced, which may then be emptied or freed.
void SyncSetRecording(MidiHandle clock, PerformanceRing* ring);

// Linked-port array management, user-interface thread only. Link appends the
// port (false when the array cannot be enlarged); unlink removes it keeping the
// others' order. Both return only when no step still walks the old array.
[[nodiscard]] bool SyncLinkPort(SyncClock* clock, OutPort* port);
void SyncUnlinkPort(SyncClock* clock, OutPort* port);
// Waits, on the user-interface thread, until the step in progress (if any)
// has ended, however long that takes: a step stopped by a debugger or a
// suspended machine may still read whatever the caller is about to free. The
// timer thread is never made to wait.
void SyncWaitForIdleStep(const SyncClock* clock);
