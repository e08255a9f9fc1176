#pragma once

// What the performer made of each held note so far in the take: nothing yet,
// played (with the key's time and how early or late), or missed. One mark per
// note of the roll's song, kept until the next Start.

#include "app/roll_song.h"
#include "midi/sync/solo_results.h"

#include <cstdint>
#include <span>
#include <vector>

struct RollMark {
    enum class State : uint8_t { Waiting, Played, Missed };
    State state = State::Waiting;
    int64_t offsetNs = kSoloNoOffset;
    uint32_t keyTick = 0;
};

class RollMarks {
public:
    // Every note waiting. Allocates: once per load or Start.
    void Reset(const RollSong& song);
    // A result of the solo engine, on the note it names; one naming no note
    // of the song (the hands changed since) is passed over.
    void Apply(const RollSong& song, const SoloResult& result);
    // The results not applied yet, from the player's list of the take.
    void Follow(const RollSong& song, std::span<const SoloResult> take);
    const RollMark& At(size_t note) const { return marks_[note]; }

private:
    std::vector<RollMark> marks_;
    size_t followed_ = 0;
};
