#pragma once

#include "midi/sync/sync_clock.h"

#include <cstdint>

// An incoming timing clock that found a step in progress owes the tempo
// correction to the next step, so that only the step's owner touches the tempo.
inline constexpr uint16_t kSyncCorrectionOwed = 0x0004;

// A step of `periods` timer periods (SyncTick is one of one).
void SyncTickPeriods(MidiHandle clock, uint32_t periods);
// Past this a late step catches up no further: what a longer stall missed
// is lost, as before, rather than played in one burst.
inline constexpr uint32_t kSyncMostPeriodsAStep = 100;

// Takes the step-in-progress bit; false when another thread holds it.
[[nodiscard]] bool SyncBeginStep(SyncClock* clock);
void SyncEndStep(SyncClock* clock);

// Steps 3 to 7 of a running step, while the step-in-progress bit is held.
// On the internal clock song time advances by `periods` timer periods: the
// ones of a late wake-up whose deadlines got no call are not lost.
void SyncRunStep(SyncClock* clock, uint32_t periods = 1);

// One linked port's turn in a step, in the step's order: timing clocks, the
// solo look-ahead, the drain, then the solo input and expiry steps. True while
// the port still has something to play.
[[nodiscard]] bool SyncServePort(OutPort* port, SyncClock* clock, uint32_t timingClocks);

// Whole ticks of one timer period at the current tempo; the fraction stays in
// the remainder.
[[nodiscard]] uint32_t SyncTicksOfPeriod(SyncClock* clock);
// A tempo change the drain met at `tick`, inside the step that has counted
// song time up to the song position at the old tempo: the new one counts
// from its own tick on.
void SyncRetempo(SyncClock* clock, uint32_t tick, uint32_t scaledTempo);
// The most whole ticks the next period can count at the tempo in force.
[[nodiscard]] uint32_t SyncTicksOfPeriodAhead(const SyncClock* clock);

// Step 3 in external mode: the ticks to advance, or false when the step ends
// here because song time waits for the next timing clock.
[[nodiscard]] bool SyncExternalAdvance(SyncClock* clock, uint16_t& delta);
void SyncPayOwedCorrection(SyncClock* clock);
