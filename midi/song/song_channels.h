#pragma once

#include "midi/file/song_track.h"

#include <cstdint>
#include <memory>
#include <span>

// What a loaded song plays on each MIDI channel, for choosing the hands'
// channels: user-interface thread, once per load.

inline constexpr unsigned kMidiChannels = 16;

struct ChannelUse {
    uint32_t notes = 0;        // note-ons with a velocity
    int16_t firstProgram = -1; // the program of its earliest program change, or -1
};

struct SongChannels {
    ChannelUse channels[kMidiChannels]; // index 0 is channel 1
    // The channels (1..16) with the most notes, the most first, the lower
    // channel first on a tie; 0 where fewer channels hold notes.
    uint8_t busiest[2] = {0, 0};

    // For channels 1..16; 0 notes for any other.
    uint32_t Notes(unsigned channel) const;
    // What the channel starts with: its first program's General MIDI name;
    // without a program change, the General MIDI default, program 0;
    // "Percussion" on channel 10, the General MIDI drum channel, whatever its
    // programs. Empty for a channel outside 1..16.
    const char* InstrumentName(unsigned channel) const;
};

// The earliest program change of a channel is the one at the lowest song time,
// on a tie the one the merge plays first (the earlier track).
SongChannels AnalyseSongChannels(std::span<const std::unique_ptr<CSongTrack>> tracks);
