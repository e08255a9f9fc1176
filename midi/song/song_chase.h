#pragma once

#include "midi/file/midi_event.h"
#include "midi/file/song_track.h"

#include <cstdint>
#include <span>
#include <vector>

// What a song must be sent again to sound at `start` as it does when played
// from its beginning: the tempo in force there, then for every channel its
// program, bank, pitch bend and controllers. Those last set before `start`
// come in the order the merge played them, so that a bank still comes before
// its program and a parameter number before its data entry; those that first
// change between `start` and `end` are put back to their power-on values
// beforehand, for a passage played again from `start`. Times are all 0.
std::vector<MidiEvent> SongChase(std::span<const CSongTrack* const> tracks, uint32_t start,
                                 uint32_t end);

// The tempo the song opens with, as a tempo event at time 0: the last one at
// its first tick, or 120 quarter notes a minute.
MidiEvent SongOpeningTempo(std::span<const CSongTrack* const> tracks);
