#pragma once

#include "midi/song/song_meters.h"

#include <cstdint>

// A passage played again and again: from its start up to, not including,
// its end, in song ticks. None while the end is not past the start.
struct SongLoop {
    uint32_t start = 0;
    uint32_t end = 0;

    bool IsOn() const { return end > start; }
    friend bool operator==(const SongLoop&, const SongLoop&) = default;
};

// Bars counted from 1, the last one included; none when last is before first
// or first is 0.
SongLoop SongLoopOfBars(const SongMeters& meters, uint32_t firstBar, uint32_t lastBar);
// The song time of the start of a bar, counted from 1.
uint32_t SongBarStart(const SongMeters& meters, uint32_t bar);
// The bar, counted from 1, a song time falls in.
uint32_t SongBarOf(const SongMeters& meters, uint32_t songTime);
// The beat nearest a song time, an earlier one on a tie.
uint32_t SongNearestBeat(const SongMeters& meters, uint32_t songTime);
