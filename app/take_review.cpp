/*
 * Turns a take's results into figures for each hand and prints them. ReviewTake splits the results
 * by hand, counting them and adding points in the order given; Summarise then works out the median
 * and the 90 % distance from those points. The text is made from the finished figures alone.
 */
#include "app/take_review.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kNsPerMs = 1e6;

// The value at or below which that share of the sorted values lie (nearest rank).
double Rank(const std::vector<double>& sorted, double share) {
    // Of 12 values, a share of 0.9 gives ceil(10.8) = 11, so the value at index 10. There must be
    // at least one value, which Summarise makes sure of.
    const size_t rank = size_t(std::ceil(share * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

void Summarise(HandReview& hand) {
    std::vector<double> offsets;
    std::vector<double> distances;
    for (const ReviewPoint& point : hand.points) {
        offsets.push_back(point.offsetMs);
        distances.push_back(std::fabs(point.offsetMs));
    }
    hand.timed = uint32_t(offsets.size());
    if (offsets.empty()) return;
    std::sort(offsets.begin(), offsets.end());
    // Distances need their own order: -80 sorts before 10 as an offset but lies further from the
    // note.
    std::sort(distances.begin(), distances.end());
    const size_t n = offsets.size();
    hand.medianMs = n % 2 == 1 ? offsets[n / 2] : (offsets[n / 2 - 1] + offsets[n / 2]) / 2;
    hand.within90Ms = Rank(distances, 0.9);
}

} // namespace

TakeReview ReviewTake(std::span<const SoloResult> results, const SongTempoMap& times,
                      uint32_t shiftTicks, uint16_t tempoPercent) {
    TakeReview review;
    // At 50 % the stretch is 2, so a shift of 250 ms in the song allows 500 ms; 0 counts as the
    // song's own tempo.
    const double stretch = tempoPercent == 0 ? 1 : 100.0 / tempoPercent;
    for (const SoloResult& result : results) {
        HandReview& hand = result.right ? review.right : review.left;
        if (!result.played) {
            ++hand.missed;
            continue;
        }
        ++hand.played;
        // Still counted as played, but without a time it gets no point, so timed can be below
        // played.
        if (result.offsetNs == kSoloNoOffset) continue;
        const uint64_t at = times.Microseconds(result.noteTick);
        const uint64_t shifted = times.Microseconds(result.noteTick + shiftTicks);
        hand.points.push_back({double(at) / 1e6, double(result.offsetNs) / kNsPerMs,
                               double(shifted - at) / 1000.0 * stretch});
    }
    Summarise(review.right);
    Summarise(review.left);
    return review;
}

std::string HandReviewLine(const char* hand, const HandReview& review) {
    char line[160];
    if (review.timed == 0) {
        std::snprintf(line, sizeof line, "%s hand: %u played, %u missed", hand, review.played,
                      review.missed);
        return line;
    }
    // The side follows the rounded median, so 0.4 ms prints as +0 with neither word.
    const long median = std::lround(review.medianMs);
    const char* side = median > 0 ? " (late)" : median < 0 ? " (early)" : "";
    std::snprintf(line, sizeof line, "%s hand: %u played, %u missed, median %+ld ms%s, 90 %% within %ld ms",
                  hand, review.played, review.missed, median, side,
                  std::lround(review.within90Ms));
    return line;
}

void PrintTakeReview(std::FILE* out, const TakeReview& review) {
    if (!review.AnyPlayed()) return;
    std::fprintf(out, "%s\n%s\n", HandReviewLine("Right", review.right).c_str(),
                 HandReviewLine("Left", review.left).c_str());
}
