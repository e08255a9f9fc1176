// Writes one song of notes with running status through CSongFile and through
// libsmf's smf_save, side by side, and prints our time over theirs. Only the
// writing is timed: both hold the events in memory before the clock starts.

#include "midi/file/song_file.h"
#include "midi/file/song_track.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <smf.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTracks = 16;
constexpr uint32_t kEventsPerTrack = 20000; // libsmf slows down fast past this
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

MidiEvent NoteOf(int track, uint32_t i) {
    const auto channel = uint8_t(track & 0x0F);
    const auto key = uint8_t(36 + (i / 2) % 60);
    return {i % 2 == 0 ? 0u : 120u, uint8_t(0x90 | channel), key, uint8_t(i % 2 == 0 ? 90 : 0), 0};
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

off_t SizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

double OursOnce(const std::vector<std::unique_ptr<CSongTrack>>& tracks, const std::string& path) {
    const auto start = Clock::now();
    CSongFile file;
    if (!file.Open(path.c_str(), 'w', 1)) std::exit(1);
    for (const auto& track : tracks) file.AddTrack(track.get());
    for (const auto& track : tracks)
        if (!file.WriteTrack(track.get())) std::exit(1);
    if (!file.Close()) std::exit(1);
    return SecondsSince(start);
}

double TheirsOnce(const std::string& path) {
    smf_t* smf = smf_new();
    if (smf == nullptr || smf_set_ppqn(smf, 480) != 0) std::exit(1);
    for (int t = 0; t < kTracks; ++t) {
        smf_track_t* track = smf_track_new();
        smf_add_track(smf, track);
        for (uint32_t i = 0; i < kEventsPerTrack; ++i) {
            const MidiEvent e = NoteOf(t, i);
            smf_track_add_event_delta_pulses(
                track, smf_event_new_from_bytes(e.status, e.data1, e.data2), int(e.time));
        }
    }
    const auto start = Clock::now();
    if (smf_save(smf, path.c_str()) != 0) std::exit(1);
    const double seconds = SecondsSince(start);
    smf_delete(smf);
    return seconds;
}

} // namespace

int main() {
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    for (int t = 0; t < kTracks; ++t) {
        auto track = std::make_unique<CSongTrack>();
        if (!track->Reserve(kEventsPerTrack)) return 1;
        for (uint32_t i = 0; i < kEventsPerTrack; ++i) track->EventSlots()[i] = NoteOf(t, i);
        track->SetCount(kEventsPerTrack);
        tracks.push_back(std::move(track));
    }
    char directory[] = "/tmp/varnel-write-bench-XXXXXX";
    if (::mkdtemp(directory) == nullptr) return 1;
    const std::string ours = std::string(directory) + "/ours.mid";
    const std::string theirs = std::string(directory) + "/theirs.mid";

    double oursBest = 1e9;
    double theirsBest = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        oursBest = std::min(oursBest, OursOnce(tracks, ours));
        theirsBest = std::min(theirsBest, TheirsOnce(theirs));
    }
    const double events = double(kTracks) * kEventsPerTrack;
    const double oursMb = double(SizeOf(ours)) / 1e6;
    const double theirsMb = double(SizeOf(theirs)) / 1e6;
    std::printf("write %d tracks, %.0f events (best of %d)\n", kTracks, events, kRuns);
    std::printf("varnel  %7.3f s  %7.1f MB/s  %6.1f M events/s  file %.2f MB\n", oursBest,
                oursMb / oursBest, events / oursBest / 1e6, oursMb);
    std::printf("libsmf  %7.3f s  %7.1f MB/s  %6.1f M events/s  file %.2f MB\n", theirsBest,
                theirsMb / theirsBest, events / theirsBest / 1e6, theirsMb);
    std::printf("ratio varnel/libsmf time %.3f\n", oursBest / theirsBest);
    ::unlink(ours.c_str());
    ::unlink(theirs.c_str());
    ::rmdir(directory);
    return 0;
}
