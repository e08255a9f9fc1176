// Writes one song through CSongFile and through libsmf's smf_save, runs of
// the two interleaved, and checks that both files are the same bytes before
// it prints our time over theirs. Only the writing is timed: both hold the
// events in memory before the clock starts, and both end with the file closed.
//
// libsmf writes every event with its status byte; ours leaves out a status
// that repeats the one before. So that both write the same file, no event of
// the song repeats the status of the event before it (notes on and off
// alternate, with controllers and program changes among them): running status
// never applies, for either writer.
//
// Debian's libsmf is built with its assertions on: smf_save then reads the
// file back with smf_load, compares it with the song and frees the copy with
// smf_delete, whose time grows with the square of a track's events. Its time
// is shown as shipped, and with that check stood in for (below), which leaves
// its writing and a comparison of the song with itself.

#include "midi/file/song_file.h"
#include "midi/file/song_track.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <smf.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The song smf_save is writing while its check is stood in for, and how
// often the stand-in was called.
smf_t* gSongUnderCheck = nullptr;
unsigned gChecksStoodIn = 0;

template <typename Function> Function Real(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "smf_write_bench: no %s in libsmf\n", name);
        std::exit(1);
    }
    return reinterpret_cast<Function>(found);
}

} // namespace

// libsmf calls these through its own symbol table, so the program's
// definitions take their place. The read-back hands back the song itself,
// and its deletion leaves it.
extern "C" smf_t* smf_load(const char* file_name) {
    if (gSongUnderCheck != nullptr) {
        ++gChecksStoodIn;
        return gSongUnderCheck;
    }
    static const auto real = Real<smf_t* (*)(const char*)>("smf_load");
    return real(file_name);
}

extern "C" void smf_delete(smf_t* smf) {
    if (smf != nullptr && smf == gSongUnderCheck) return;
    static const auto real = Real<void (*)(smf_t*)>("smf_delete");
    real(smf);
}

namespace {

constexpr int kTracks = 16;
constexpr uint32_t kEventsPerTrack = 20000;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

// Every 16th event is a controller and every 64th a program change, in place
// of a note-on; a note-off follows each of them. Deltas of 0 to 960 ticks
// take one and two bytes.
MidiEvent EventOf(int track, uint32_t i) {
    const auto channel = uint8_t(track & 0x0F);
    const auto key = uint8_t(36 + (i / 2) % 60);
    if (i % 2 == 1) return {120, uint8_t(0x80 | channel), key, 64, 0};
    if (i % 64 == 0) return {0, uint8_t(0xC0 | channel), uint8_t(i / 64 % 128), 0, 0};
    if (i % 16 == 0) return {0, uint8_t(0xB0 | channel), 7, uint8_t(i % 128), 0};
    return {i % 100 == 2 ? 960u : 60u, uint8_t(0x90 | channel), key, 90, 0};
}

bool HasTwoDataBytes(uint8_t status) {
    return (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<char> BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "smf_write_bench: %s\n", what);
    std::exit(1);
}

double OursOnce(const std::vector<std::unique_ptr<CSongTrack>>& tracks, const std::string& path) {
    const auto start = Clock::now();
    CSongFile file;
    if (!file.Open(path.c_str(), 'w', 1)) Fail("CSongFile did not open its file");
    for (const auto& track : tracks) file.AddTrack(track.get());
    for (const auto& track : tracks)
        if (!file.WriteTrack(track.get())) Fail("CSongFile did not write a track");
    if (!file.Close()) Fail("CSongFile did not close its file");
    return SecondsSince(start);
}

smf_t* TheirSong() {
    smf_t* smf = smf_new();
    if (smf == nullptr || smf_set_ppqn(smf, 480) != 0) Fail("no libsmf song");
    for (int t = 0; t < kTracks; ++t) {
        smf_track_t* track = smf_track_new();
        if (track == nullptr) Fail("no libsmf track");
        smf_add_track(smf, track);
        for (uint32_t i = 0; i < kEventsPerTrack; ++i) {
            const MidiEvent e = EventOf(t, i);
            smf_event_t* event = smf_event_new_from_bytes(e.status, e.data1,
                                                          HasTwoDataBytes(e.status) ? e.data2 : -1);
            if (event == nullptr) Fail("no libsmf event");
            smf_track_add_event_delta_pulses(track, event, int(e.time));
        }
    }
    return smf;
}

double TheirsOnce(smf_t* smf, const std::string& path, bool checked) {
    gSongUnderCheck = checked ? nullptr : smf;
    const auto start = Clock::now();
    const int result = smf_save(smf, path.c_str());
    const double seconds = SecondsSince(start);
    gSongUnderCheck = nullptr;
    if (result != 0) Fail("smf_save failed");
    return seconds;
}

} // namespace

int main() {
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    for (int t = 0; t < kTracks; ++t) {
        auto track = std::make_unique<CSongTrack>();
        if (!track->Reserve(kEventsPerTrack)) return 1;
        for (uint32_t i = 0; i < kEventsPerTrack; ++i) track->EventSlots()[i] = EventOf(t, i);
        track->SetCount(kEventsPerTrack);
        tracks.push_back(std::move(track));
    }
    smf_t* theirSong = TheirSong();
    char directory[] = "/tmp/varnel-write-bench-XXXXXX";
    if (::mkdtemp(directory) == nullptr) return 1;
    const std::string ours = std::string(directory) + "/ours.mid";
    const std::string theirs = std::string(directory) + "/theirs.mid";

    double oursBest = 1e9, theirsBest = 1e9, shippedBest = 1e9;
    const auto start = Clock::now();
    for (int run = 0; run < kRuns; ++run) {
        oursBest = std::min(oursBest, OursOnce(tracks, ours));
        theirsBest = std::min(theirsBest, TheirsOnce(theirSong, theirs, false));
        shippedBest = std::min(shippedBest, TheirsOnce(theirSong, theirs, true));
    }
    const double runSeconds = SecondsSince(start);
    smf_delete(theirSong);

    const std::vector<char> ourBytes = BytesOf(ours), theirBytes = BytesOf(theirs);
    ::unlink(ours.c_str());
    ::unlink(theirs.c_str());
    ::rmdir(directory);
    if (ourBytes.empty() || ourBytes != theirBytes) {
        const auto differ =
            std::mismatch(ourBytes.begin(), ourBytes.end(), theirBytes.begin(), theirBytes.end());
        std::fprintf(stderr,
                     "smf_write_bench: the files differ (%zu and %zu bytes, first at byte %zu): "
                     "the times would not compare the same work\n",
                     ourBytes.size(), theirBytes.size(), size_t(differ.first - ourBytes.begin()));
        return 1;
    }
    const double events = double(kTracks) * kEventsPerTrack;
    const double mb = double(ourBytes.size()) / 1e6;
    std::printf("write %d tracks, %.0f events, the same %.2f MB file (best of %d, %.1f s in all)\n",
                kTracks, events, mb, kRuns, runSeconds);
    const auto row = [&](const char* name, double seconds) {
        std::printf("  %-32s %8.4f s %8.1f MB/s %7.2f M events/s\n", name, seconds, mb / seconds,
                    events / seconds / 1e6);
    };
    row("varnel CSongFile", oursBest);
    row("libsmf smf_save, check stood in", theirsBest);
    row("libsmf smf_save as shipped", shippedBest);
    std::printf("  ratio varnel/libsmf time %.3f (as shipped %.4f)\n", oursBest / theirsBest,
                oursBest / shippedBest);
    if (gChecksStoodIn == 0) std::printf("  (this libsmf does not read back what it saved)\n");
    return 0;
}
