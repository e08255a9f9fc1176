#pragma once

#include "midi/handle.h"

#include <atomic>
#include <cstdint>

// Where the song is and what it waits for, as the clock's last step left it:
// the timer thread publishes it at the end of every step, and any thread may
// read it (the window does, about ten times a second).

// The song time of no note.
inline constexpr uint32_t kSyncNoNote = 0xFFFFFFFF;

struct SyncHandSummary {
    // Notes in the hand's ring that no key has sounded yet: a key plays the
    // earliest of them now.
    uint16_t waiting = 0;
    // Song time, in ticks, of the hand's next note to play: the earliest
    // waiting one, which may lie up to the shift behind the song position,
    // else the next one still to come in the output queue; kSyncNoNote when
    // the queue holds none or the hand has no channel.
    uint32_t nextNote = kSyncNoNote;
};

struct SyncSummary {
    uint32_t songPosition = 0; // ticks since the start
    uint32_t beats = 0;        // quarter notes since the start
    uint32_t tempo = 0;        // microseconds per quarter note, as the song sets it
    uint16_t tempoPercent = 0; // of the song's tempo
    uint16_t resolution = 0;   // ticks per quarter note
    bool solo = false;         // a solo engine serves the hands
    SyncHandSummary right;
    SyncHandSummary left;

    // The tempo the performer hears, the percentage applied; 0 with no tempo.
    double BeatsPerMinute() const;
    // Quarter notes from the song position to a song time, negative when it
    // lies behind; 0 with no resolution.
    double BeatsUntil(uint32_t songTime) const;
};

// The published words behind a sequence count: the timer thread makes the
// count odd, writes, and makes it even again; a reader takes the words again
// when the count moved meanwhile. Nothing is locked, and the writer never
// waits.
class SyncSummaryBoard {
public:
    // Timer thread only. start: the clock's start count at this step.
    void Publish(const SyncSummary& summary, uint32_t start) noexcept;
    // False when every try met a publication in progress.
    [[nodiscard]] bool Read(SyncSummary& summary, uint32_t& start) const noexcept;

private:
    static constexpr unsigned kWords = 8;
    std::atomic<uint32_t> sequence_{0};
    std::atomic<uint32_t> words_[kWords] = {};
};

// The summary of the clock's last step since its last start; before the first
// step of a start, song position 0 at the clock's tempo with nothing known to
// wait. False, with the summary left alone, for a bad handle or when the timer
// thread kept publishing through every try (keep what was shown before). Any
// thread; one other than the user-interface thread must not read while a song
// is being loaded (the resolution is set then).
[[nodiscard]] bool SyncReadSummary(MidiHandle clock, SyncSummary& summary);
