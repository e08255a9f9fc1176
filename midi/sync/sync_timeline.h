#pragma once

// Where each tick of the song falls in time, on platform::timeGetTimeNs'
// clock: the tempo map as the queues play it, at the practice tempo, from the
// moment the clock began to run. Steps count whole ticks per period and learn
// of a tempo change only after the tick it falls on; this counts the exact
// nanoseconds of every tick, each tempo from its own tick on, so a message
// leaves at its tick's time however the steps divide the song.

#include "platform/midi/midi_service.h"

#include <cstdint>

struct SyncClock;

// One stretch of constant tempo: originTick was due at originNs.
struct SyncTimeSegment {
    int64_t originNs = 0;
    uint32_t originTick = 0;
    uint32_t tempo = 500000; // microseconds per quarter
    uint16_t percent = 100;
    uint16_t resolution = 480;
};

struct SyncTimeline {
    SyncTimeSegment current;
    // The stretch before the last change: a port drained after another in the
    // same step may still play ticks that lie before that change.
    SyncTimeSegment before;
};

// The clock begins to run now, at its song position.
void SyncTimelineStart(SyncClock* clock, int64_t nowNs);
// From `tick` on, the song plays at `tempo` microseconds per quarter and
// `percent` of it. Timer thread.
void SyncTimelineChange(SyncClock* clock, uint32_t tick, uint32_t tempo, uint16_t percent);
// When the tick was due.
[[nodiscard]] int64_t SyncTimeOfTick(const SyncClock* clock, uint32_t tick);
// The tick due at that moment (the last whole one), never before `earliest`.
[[nodiscard]] uint32_t SyncTickAtTime(const SyncClock* clock, int64_t ns, uint32_t earliest);

// When a message the step plays at `tick` is to leave: its tick's time plus the
// clock's constant latency. kSyncAtOnce when the clock follows an external
// timing clock, whose ticks have no time of their own.
inline constexpr int64_t kSyncAtOnce = INT64_MIN;
[[nodiscard]] int64_t SyncDueOfTick(const SyncClock* clock, uint32_t tick);

// Sends a short message to leave at `due`, or at once for kSyncAtOnce.
void SyncSendAt(platform::HMIDIOUT device, uint32_t message, int64_t due);
