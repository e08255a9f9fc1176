// The output wrapper's merge cost per event as the track count grows: songs of
// 1, 16, 256, 4,096 and 32,767 tracks of one note each time step, every track
// of the same length, each beside a single-track song of the same events in
// the same order. A closed wrapper swallows what it merges, so a Rewind is one
// merge of the whole song. The two songs take turns, round after round; the
// ratio is the median of the rounds' ratios.
//
//   out_port_merge_bench [seconds per track count, default 2]

#include "bench/percentiles.h"
#include "bench/run_seconds.h"
#include "midi/file/song_track.h"
#include "midi/out/out_port_wnd.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Events in every song: 4 per track at the most tracks, a whole number of
// time steps at every count.
constexpr uint32_t kEvents = 32767u * 4u;
constexpr uint32_t kTrackCounts[] = {1, 16, 256, 4096, 32767};
constexpr int kLeastRounds = 3;

std::unique_ptr<CSongTrack> Track(uint32_t count, uint32_t delta, uint8_t channel) {
    auto track = std::make_unique<CSongTrack>(count);
    for (uint32_t i = 0; i < count; ++i)
        track->EventSlots()[i] = MidiEvent{i == 0 ? 0 : delta, uint8_t(0x90 | channel), 60, 1, 0};
    track->SetCount(count);
    return track;
}

class Song {
public:
    // One event of each track at every tick, or all of them in one track.
    Song(uint32_t tracks, bool asOneTrack) {
        const uint32_t steps = kEvents / tracks;
        if (asOneTrack) {
            auto track = std::make_unique<CSongTrack>(steps * tracks);
            for (uint32_t i = 0; i < steps * tracks; ++i) {
                track->EventSlots()[i] =
                    MidiEvent{i % tracks == 0 && i != 0 ? 1u : 0u, 0x90, 60, 1, 0};
            }
            track->SetCount(steps * tracks);
            tracks_.push_back(std::move(track));
        } else {
            for (uint32_t t = 0; t < tracks; ++t) tracks_.push_back(Track(steps, 1, 0));
        }
        (void)wrapper_.Create(nullptr);
        for (const auto& track : tracks_) wrapper_.AddTrack(track.get());
        events_ = steps * tracks;
    }
    ~Song() {
        for (const auto& track : tracks_) track->Detach();
    }

    // Nanoseconds per event of one merge of the whole song.
    double MergeAll() {
        const auto start = Clock::now();
        wrapper_.Rewind();
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        return ns / events_;
    }

private:
    std::vector<std::unique_ptr<CSongTrack>> tracks_;
    COutPortWnd wrapper_;
    uint32_t events_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const double seconds = RunSeconds(argc, argv, 2, "out_port_merge_bench [seconds per count]");
    std::printf("%7s %8s %12s %12s %7s %7s\n", "tracks", "events", "ns/event", "one track",
                "ratio", "rounds");
    for (const uint32_t tracks : kTrackCounts) {
        Song many(tracks, false);
        Song one(tracks, true);
        std::vector<double> manyNs, oneNs, ratios;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (ratios.size() < kLeastRounds || Clock::now() < end) {
            manyNs.push_back(many.MergeAll());
            oneNs.push_back(one.MergeAll());
            ratios.push_back(manyNs.back() / oneNs.back());
        }
        std::printf("%7u %8u %12.1f %12.1f %7.2f %7zu\n", tracks, kEvents / tracks * tracks,
                    PercentilesOf(manyNs).median, PercentilesOf(oneNs).median,
                    PercentilesOf(ratios).median, ratios.size());
        std::fflush(stdout);
    }
    return 0;
}
