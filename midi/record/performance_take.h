#pragma once

#include "midi/file/midi_event.h"

#include <cstdint>
#include <vector>

// One recorded performance: what went out while the song played, as the
// recorder gathered it on the user-interface thread.
struct PerformanceTake {
    uint16_t division = 0;   // ticks per quarter note of the song times
    uint32_t startTempo = 0; // the clock's tempo when the take began
    // Song times in ticks, in the order the events went out: the
    // accompaniment at its own times, the performer's notes at the moments
    // they sounded, tempo events (status 0) as the queue played them, and
    // each system-exclusive message (status 0xF0, one event a byte) whole,
    // where its last byte went out.
    std::vector<MidiEvent> events;
    uint32_t endTime = 0; // the song position when the take ended
};
