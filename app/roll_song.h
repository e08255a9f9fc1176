#pragma once

// The notes of a loaded song as the notes-ahead roll draws them: each note
// with its start, end and pitch, and whose it is (a hand's, or the
// accompaniment's), by start. Made on the user-interface thread from the
// document's tracks, once per load and again when the hands change.

#include "midi/file/song_track.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

enum class RollPart : uint8_t { Accompaniment, Right, Left };

struct RollNote {
    uint32_t start = 0;
    uint32_t end = 0;
    uint8_t pitch = 0;
    RollPart part = RollPart::Accompaniment;
};

class RollSong {
public:
    static constexpr size_t kNone = SIZE_MAX;

    // The hands' channels are 1..16, or 0 for a hand left out (as the solo
    // engine takes them); both on one channel split it at middle C. A note
    // struck again before its end ends there; one never ended lasts to the
    // song's last event.
    void Load(std::span<const std::unique_ptr<CSongTrack>> tracks, uint16_t rightChannel,
              uint16_t leftChannel);

    std::span<const RollNote> Notes() const { return notes_; }
    // The pitches the song uses; 60 to 72 for a song without notes.
    uint8_t Lowest() const { return lowest_; }
    uint8_t Highest() const { return highest_; }
    // The longest note's length, for finding the notes that sound at a time.
    uint32_t Longest() const { return longest_; }
    // The first note starting at or after the song time.
    size_t FirstFrom(uint32_t songTime) const;
    // A hand's note at that start and pitch, or kNone.
    size_t Find(RollPart part, uint32_t start, uint8_t pitch) const;

private:
    std::vector<RollNote> notes_;
    uint8_t lowest_ = 60;
    uint8_t highest_ = 72;
    uint32_t longest_ = 0;
};
