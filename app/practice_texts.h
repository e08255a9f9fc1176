#pragma once

// The words of practice, without Qt: the channels a hand may take, the
// form's lines of the two hands, and the status lines while a song plays.

#include "midi/song/song_channels.h"
#include "midi/sync/sync_summary.h"

#include <cstdint>
#include <string>

namespace practice {

enum class Hand { Right, Left };

// A channel as the hands' choice lists it, with what the loaded song plays
// on it: "4 · 812 notes · Flute", "4 · no notes"; with no song, "4".
[[nodiscard]] std::string ChannelChoice(unsigned channel, const SongChannels* song);

// The form's line of a hand, its channel and the other's (1..16 or
// kSoloNoChannel): "Right Hand (right of note C3) - MIDI Channel 4"; a hand
// alone takes every key.
[[nodiscard]] std::string HandLabel(Hand hand, uint16_t channel, uint16_t otherChannel);

// "2:05" (or "1:02:05"), whole seconds.
[[nodiscard]] std::string Clock(uint64_t microseconds);

// Where the song is: "1:05 / 3:12 · beat 25 · 96 BPM (80 %)". Times at the
// song's own tempo, so the length stays as it is whatever the practice tempo.
[[nodiscard]] std::string PositionLine(const SyncSummary& summary, uint64_t positionMicroseconds,
                                       uint64_t lengthMicroseconds);

// What a hand waits for: "Right: 2 waiting · next in 1.5 beats".
[[nodiscard]] std::string HandLine(Hand hand, uint16_t channel, const SyncHandSummary& state,
                                   const SyncSummary& summary);

// Empty when a hand finds notes on its channel, or neither hand has one;
// else which channels hold none and where the song's notes are: "no notes on
// channels 1 and 2 (the hands); the most are on channels 4 and 10".
[[nodiscard]] std::string HandsWithoutNotes(const SongChannels& song, uint16_t right,
                                            uint16_t left);

// The channel to suggest to hands that find no notes: the busiest, or the
// second busiest when the busiest is the General MIDI drums' (10); 0 when
// the song has no notes.
[[nodiscard]] uint8_t SuggestedChannel(const SongChannels& song);

} // namespace practice
