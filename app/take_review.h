#pragma once

// How a take went, hand by hand: the held notes played and missed, and how
// early or late the keys came (the median, and how close to the note 90 % of
// them were), with a point per played note against song time for the plot.
// Made on the user-interface thread from the player's results of the take.

#include "midi/song/song_tempo_map.h"
#include "midi/sync/solo_results.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

struct ReviewPoint {
    double songSeconds = 0; // the note's time at the song's own tempo
    double offsetMs = 0;    // positive is late
    double limitMs = 0;     // the allowed time shift there, at the practice tempo
};

struct HandReview {
    uint32_t played = 0;
    uint32_t missed = 0;
    // Over the played notes whose keys have a time; 0 without any.
    uint32_t timed = 0;
    double medianMs = 0;
    double within90Ms = 0; // 90 % of the keys came no further from their notes
    std::vector<ReviewPoint> points;
};

struct TakeReview {
    HandReview right;
    HandReview left;

    // Whether any key played a note: a take without one has nothing to review.
    bool AnyPlayed() const { return right.played + left.played != 0; }
};

// shiftTicks: the allowed time shift of the take; tempoPercent: its practice
// tempo.
[[nodiscard]] TakeReview ReviewTake(std::span<const SoloResult> results, const SongTempoMap& times,
                                    uint32_t shiftTicks, uint16_t tempoPercent);

// One hand's figures in one line: "Right hand: 12 played, 1 missed, median
// +50 ms (late), 90 % within 62 ms".
[[nodiscard]] std::string HandReviewLine(const char* hand, const HandReview& review);

// Both hands' lines, one each, when any key played a note; nothing otherwise.
void PrintTakeReview(std::FILE* out, const TakeReview& review);
