/*
 * Builds tracks from literal event lists, and tempo events to go in them, so that a song can be
 * set up in memory.
 */
#pragma once

#include "midi/file/song_track.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>

using SongTrackList = std::vector<std::unique_ptr<CSongTrack>>;

// Tracks as the loader leaves them: events with delta times.
inline SongTrackList MakeTracks(std::initializer_list<std::vector<MidiEvent>> tracks) {
    SongTrackList list;
    for (const std::vector<MidiEvent>& events : tracks) {
        auto track = std::make_unique<CSongTrack>();
        EXPECT_TRUE(track->Reserve(uint32_t(events.size())));
        std::copy(events.begin(), events.end(), track->EventSlots());
        track->SetCount(uint32_t(events.size()));
        list.push_back(std::move(track));
    }
    return list;
}

// Splits the tempo high byte first behind a status of 0: 500000 (0x07A120) is stored as 07, A1,
// 20.
inline MidiEvent TempoEvent(uint32_t delta, uint32_t tempo) {
    return {delta, 0, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)};
}
