/*
 * Merges the tempo events of the tracks into one list by song time, each with its start already
 * summed up, so that a lookup takes one binary search and one multiplication. The division waits
 * until the lookup.
 */
#include "midi/song/song_tempo_map.h"

#include <algorithm>

namespace {

constexpr uint32_t kStartTempo = 500000;

struct TempoEvent {
    uint32_t songTime;
    uint32_t tempo;
};

} // namespace

SongTempoMap::SongTempoMap(std::span<const std::unique_ptr<CSongTrack>> tracks, uint16_t division)
    : division_(division) {
    // In track order; the stable sort then keeps the merge's order of events
    // at the same song time.
    std::vector<TempoEvent> events;
    for (const std::unique_ptr<CSongTrack>& track : tracks) {
        if (!track) continue;
        uint32_t time = 0;
        for (uint32_t i = 0; i < track->GetCount(); ++i) {
            const MidiEvent& event = track->GetEvents()[i];
            time += event.time;
            if (event.status == 0 && MidiEventTempo(event) != 0)
                events.push_back({time, MidiEventTempo(event)});
        }
        lastEventTime_ = std::max(lastEventTime_, time);
    }
    std::stable_sort(events.begin(), events.end(), [](const TempoEvent& a, const TempoEvent& b) {
        return a.songTime < b.songTime;
    });
    // Keeps the list from being empty; a tempo event at song time 0 overwrites this entry instead
    // of adding one.
    changes_.push_back({0, kStartTempo, 0});
    for (const TempoEvent& event : events) {
        Change& last = changes_.back();
        if (event.songTime == last.songTime) {
            last.tempo = event.tempo;
            continue;
        }
        // With a division of 480, a first change at 960 stores 960 x 500000 = 480000000, which a
        // lookup divides to 1000000 microseconds.
        const uint64_t scaled =
            last.scaledStart + uint64_t(event.songTime - last.songTime) * last.tempo;
        changes_.push_back({event.songTime, event.tempo, scaled});
    }
}

uint64_t SongTempoMap::Microseconds(uint32_t songTime) const {
    if (division_ == 0) return 0;
    // Finds the first change after songTime; the one before it holds, even when it falls exactly
    // on songTime. The entry at 0 makes sure there is one.
    const auto after = std::upper_bound(
        changes_.begin(), changes_.end(), songTime,
        [](uint32_t time, const Change& change) { return time < change.songTime; });
    const Change& change = *(after - 1);
    return (change.scaledStart + uint64_t(songTime - change.songTime) * change.tempo) / division_;
}
