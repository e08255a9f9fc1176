// Loads two generated songs through CSongFile (Open + ReadAll, as the song
// document does) and through libsmf's smf_load, side by side, and prints
// throughput, our time over theirs and peak memory. Every load runs in a
// forked child of this process that times it and exits without tearing down:
// libsmf's smf_delete takes time quadratic in a track's events (hours for a
// million), and the child's peak resident memory is then the loader's,
// measured against a child that loads nothing.

#include "midi/file/song_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <smf.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

struct Song {
    const char* what;
    int tracks;
    uint32_t events; // in all
    std::string path;
};

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// A track name, then notes with running status, as sequencers write them: a
// one-byte delta, a key and a velocity; every 64th event is a controller,
// after which the next note restates its status. (An unnamed track costs the
// loader a second pass: the name search runs to the end of the track.)
std::vector<uint8_t> TrackData(int track, uint32_t events) {
    std::vector<uint8_t> data = {
        0x00, 0xFF, 0x03, 0x07, 'T', 'r', 'a', 'c', 'k', ' ', uint8_t('A' + track)};
    data.reserve(size_t(events) * 3 + 64);
    const auto channel = uint8_t(track & 0x0F);
    bool restate = true;
    for (uint32_t i = 0; i < events; ++i) {
        if (i % 64 == 63) {
            data.insert(data.end(), {0x00, uint8_t(0xB0 | channel), 0x07, uint8_t(i % 128)});
            restate = true;
            continue;
        }
        data.push_back(uint8_t(i % 2 == 0 ? 0 : 60));
        if (restate) data.push_back(uint8_t(0x90 | channel));
        restate = false;
        data.push_back(uint8_t(36 + (i / 2) % 60));
        data.push_back(uint8_t(i % 2 == 0 ? 90 : 0));
    }
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    return data;
}

void Generate(const Song& song) {
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    AppendBigEndian(file, uint32_t(song.tracks), 2);
    AppendBigEndian(file, 480, 2);
    for (int t = 0; t < song.tracks; ++t) {
        const std::vector<uint8_t> data = TrackData(t, song.events / uint32_t(song.tracks));
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        AppendBigEndian(file, uint32_t(data.size()), 4);
        file.insert(file.end(), data.begin(), data.end());
    }
    std::FILE* out = std::fopen(song.path.c_str(), "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size()) {
        std::perror(song.path.c_str());
        std::exit(1);
    }
    std::fclose(out);
}

uint64_t LoadOurs(const std::string& path) {
    CSongFile file;
    SongTracks tracks;
    if (LoadSong(file, path.c_str(), tracks) != SongLoadResult::loaded) std::exit(1);
    uint64_t events = 0;
    for (const auto& track : tracks) events += track->GetCount();
    // Left to the child's exit, like libsmf's song.
    for (auto& track : tracks) (void)track.release();
    return events;
}

uint64_t LoadTheirs(const std::string& path) {
    smf_t* smf = smf_load(path.c_str());
    if (smf == nullptr) std::exit(1);
    uint64_t events = 0;
    for (int t = 1; t <= smf->number_of_tracks; ++t)
        events += uint64_t(smf_get_track_by_number(smf, t)->number_of_events);
    return events;
}

uint64_t LoadNothing(const std::string&) {
    return 0;
}

struct Run {
    double seconds;
    double peakMb;
    uint64_t events;
};

Run RunInChild(uint64_t (*load)(const std::string&), const std::string& path) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        const auto start = Clock::now();
        Run run{0, 0, load(path)};
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const bool sent = ::write(pipeEnds[1], &run, sizeof run) == ssize_t(sizeof run);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    Run run{};
    const bool received = ::read(pipeEnds[0], &run, sizeof run) == ssize_t(sizeof run);
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || status != 0 || !received)
        std::exit(1);
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    return run;
}

off_t SizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

} // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string stem = std::string(tmp != nullptr ? tmp : "/tmp") + "/varnel-read-bench-" +
                             std::to_string(::getpid());
    const std::vector<Song> songs = {{"16 tracks", 16, 2000000, stem + "-16.mid"},
                                     {"1 track", 1, 1000000, stem + "-1.mid"}};
    std::printf("%-10s %6s %8s | %7s %7s %6s | %8s %7s %6s | %7s | %7s %7s %7s\n", "song", "MB",
                "events", "ours s", "MB/s", "Mev/s", "libsmf s", "MB/s", "Mev/s", "speedup",
                "peak MB", "libsmf", "limit");
    for (const Song& song : songs) {
        Generate(song);
        const double mb = double(SizeOf(song.path)) / 1e6;
        Run ours{1e9, 0, 0};
        Run theirs{1e9, 0, 0};
        // Interleaved, so that both see the same machine load.
        for (int run = 0; run < kRuns; ++run) {
            const Run o = RunInChild(LoadOurs, song.path);
            const Run t = RunInChild(LoadTheirs, song.path);
            if (o.seconds < ours.seconds) ours = o;
            if (t.seconds < theirs.seconds) theirs = t;
        }
        const double base = RunInChild(LoadNothing, song.path).peakMb;
        const double limit =
            (1.5 * double(ours.events) * sizeof(MidiEvent) + 1048576.0) / 1048576.0;
        std::printf("%-10s %6.2f %8llu | %7.4f %7.1f %6.2f | %8.4f %7.1f %6.2f | %6.1fx | %7.1f "
                    "%7.1f %7.1f\n",
                    song.what, mb, (unsigned long long)ours.events, ours.seconds, mb / ours.seconds,
                    double(ours.events) / ours.seconds / 1e6, theirs.seconds, mb / theirs.seconds,
                    double(theirs.events) / theirs.seconds / 1e6, theirs.seconds / ours.seconds,
                    ours.peakMb - base, theirs.peakMb - base, limit);
        std::remove(song.path.c_str());
    }
    std::printf("speedup: libsmf time over ours, best of %d each. peak MB: the loader's resident "
                "memory above an idle child; limit: 1.5 x events x 8 bytes + 1 MB. libsmf counts "
                "each end of track as an event.\n",
                kRuns);
    return 0;
}
