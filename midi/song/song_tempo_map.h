#pragma once

#include "midi/file/song_track.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A loaded song's tempo changes, for turning its song times into time: made
// once at load on the user-interface thread. The times are at the song's own
// tempo; at a practice tempo of P % they last 100 / P times as long.
class SongTempoMap {
public:
    // The song starts at 120 quarter notes a minute (500000 microseconds per
    // quarter note) until its first tempo event; of tempo events at the same
    // song time the one the merge plays last holds, and a tempo of 0 is
    // passed over, as the clock does. With a division of 0 every time is 0.
    SongTempoMap(std::span<const std::unique_ptr<CSongTrack>> tracks, uint16_t division);

    // Microseconds from the start to a song time, rounded down; exact
    // whatever the number of tempo changes before it.
    uint64_t Microseconds(uint32_t songTime) const;
    // The song time of the song's last event, and the time it comes at.
    uint32_t LastEventTime() const { return lastEventTime_; }
    uint64_t LengthMicroseconds() const { return Microseconds(lastEventTime_); }
    double LengthSeconds() const { return double(LengthMicroseconds()) / 1e6; }

private:
    struct Change {
        uint32_t songTime;
        uint32_t tempo; // microseconds per quarter note from songTime on
        // Microseconds x division from the start to songTime: kept whole, so
        // no rounding adds up over the changes.
        uint64_t scaledStart;
    };

    std::vector<Change> changes_; // by song time, the first at 0
    uint16_t division_;
    uint32_t lastEventTime_ = 0;
};
