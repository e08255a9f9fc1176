// Loads three shapes of song through LoadSong (as the song document loads a
// file) and through libsmf's smf_load, side by side, interleaved, and prints
// our speed over theirs, best of kRuns:
// - named: 16 tracks of 125,000 events, each track named;
// - unnamed: the same without names, so that a name search would have every
//   track to look through;
// - songs: 40 songs made like real ones (a conductor track with tempo, meter,
//   key, markers and a system-exclusive reset, then 3 to 16 named parts of
//   notes, controllers and bends with running status), 2 to 90 KB each.
// A big song loads in a forked child of this process that times it and exits
// without tearing down: libsmf's smf_delete takes time quadratic in a track's
// events (hours for a million), and the child's peak resident memory is then
// the loader's, measured against a child that loads nothing. The songs load in
// one child per loader, one after another as a player loads them, each let go
// (untimed) before the next, after one untimed pass that brings the loader's
// code and memory in.
//
// Then the first load: each song, and each big one, in a process started for
// that one load (this program run again), as a player started on a song
// meets it, with nothing of the loader's memory or code warm; it times the
// load alone. The songs are the real ones of Debian's openttd-openmsx and
// planetblupi-music-midi where they are installed, the made ones otherwise.
// Ours and libsmf take turns song by song, and with them the floor: what any
// loader that gives the song's events pays in such a process, the file opened
// and read and as many 8-byte events as the song has stored into new memory,
// with nothing decoded.

#include "midi/file/song_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <smf.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr int kSongs = 40;

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

void AppendBigEndian(Bytes& out, uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void AppendVarLen(Bytes& out, uint32_t value) {
    uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (--count > 0) out.push_back(groups[count] | 0x80);
    out.push_back(groups[0]);
}

void AppendMeta(Bytes& out, uint32_t delta, uint8_t type, const Bytes& data) {
    AppendVarLen(out, delta);
    out.insert(out.end(), {0xFF, type});
    AppendVarLen(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Song(const std::vector<Bytes>& tracks) {
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    AppendBigEndian(file, uint32_t(tracks.size()), 2);
    AppendBigEndian(file, 480, 2);
    for (const Bytes& track : tracks) {
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        AppendBigEndian(file, uint32_t(track.size() + 4), 4);
        file.insert(file.end(), track.begin(), track.end());
        file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
    }
    return file;
}

// The big shapes' track: notes with running status, as sequencers write them:
// a one-byte delta, a key and a velocity; every 64th event is a controller,
// after which the next note restates its status.
Bytes BigTrack(int track, uint32_t events, bool named) {
    Bytes data;
    data.reserve(size_t(events) * 3 + 64);
    if (named) AppendMeta(data, 0, 0x03, Text("Track " + std::string(1, char('A' + track))));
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
    return data;
}

class Random {
public:
    explicit Random(uint32_t seed) : state_(seed) {}
    uint32_t Below(uint32_t n) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }

private:
    uint32_t state_;
};

Bytes ConductorTrack(Random& random, uint32_t bars) {
    Bytes data;
    AppendMeta(data, 0, 0x03, Text("Conductor"));
    AppendMeta(data, 0, 0x58, {4, 2, 24, 8});
    AppendMeta(data, 0, 0x59, {uint8_t(random.Below(8)), 0});
    AppendVarLen(data, 0);
    data.insert(data.end(), {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    for (uint32_t bar = 0; bar < bars; ++bar) {
        const uint32_t tempo = 400000 + random.Below(200000);
        AppendMeta(data, bar == 0 ? 0 : 1920, 0x51,
                   {uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
        if (bar % 8 == 0) AppendMeta(data, 0, 0x06, Text("Section " + std::to_string(bar / 8)));
    }
    return data;
}

// A part's notes in steps of an eighth or a quarter, each released before the
// next as a note-on of velocity 0; now and then a bend or the pedal, after
// which the next note restates its status.
Bytes PartTrack(Random& random, int part, uint32_t notes) {
    const auto channel = uint8_t(part % 16 == 9 ? 10 : part % 16);
    Bytes data;
    AppendMeta(data, 0, 0x03, Text("Part " + std::to_string(part + 1)));
    data.insert(data.end(), {0x00, uint8_t(0xC0 | channel), uint8_t(random.Below(128))});
    for (const uint8_t controller : {7, 10, 91})
        data.insert(data.end(),
                    {0x00, uint8_t(0xB0 | channel), controller, uint8_t(random.Below(128))});
    bool restate = true;
    uint32_t rest = 0;
    for (uint32_t i = 0; i < notes; ++i) {
        const auto key = uint8_t(36 + random.Below(48));
        const uint32_t length = random.Below(2) == 0 ? 240 : 480;
        AppendVarLen(data, rest);
        if (restate) data.push_back(uint8_t(0x90 | channel));
        data.insert(data.end(), {key, uint8_t(40 + random.Below(80))});
        AppendVarLen(data, length - 10);
        data.insert(data.end(), {key, 0});
        restate = false;
        rest = 10;
        if (random.Below(16) == 0) {
            AppendVarLen(data, 0);
            if (random.Below(2) == 0)
                data.insert(data.end(), {uint8_t(0xE0 | channel), 0, uint8_t(random.Below(128))});
            else
                data.insert(data.end(),
                            {uint8_t(0xB0 | channel), 64, uint8_t(random.Below(2) * 127)});
            restate = true;
        }
    }
    return data;
}

Bytes RealSizedSong(int index) {
    Random random(uint32_t(index) * 7919u + 1u);
    const int parts = 3 + index % 14;
    const uint32_t notes = 100 + random.Below(700);
    std::vector<Bytes> tracks = {ConductorTrack(random, notes / 6 + 1)};
    for (int part = 0; part < parts; ++part)
        tracks.push_back(PartTrack(random, part, notes / 2 + random.Below(notes)));
    return Song(tracks);
}

void Save(const std::string& path, const Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(out);
}

off_t SizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One load, timed, with what it holds left in *song for the caller to let go.
struct OursSong {
    CSongFile file;
    SongTracks tracks;
};

double LoadOurs(const std::string& path, uint64_t& events, OursSong*& song) {
    const auto start = Clock::now();
    song = new OursSong;
    if (LoadSong(song->file, path.c_str(), song->tracks) != SongLoadResult::loaded) std::exit(1);
    const double seconds = SecondsSince(start);
    for (const auto& track : song->tracks) events += track->GetCount();
    return seconds;
}

double LoadTheirs(const std::string& path, uint64_t& events, smf_t*& song) {
    const auto start = Clock::now();
    song = smf_load(path.c_str());
    if (song == nullptr) std::exit(1);
    const double seconds = SecondsSince(start);
    for (int t = 1; t <= song->number_of_tracks; ++t)
        events += uint64_t(smf_get_track_by_number(song, t)->number_of_events);
    return seconds;
}

// Each song's load time and, summed, the events of the set.
struct Loads {
    double seconds[kSongs];
    uint64_t events;
    double peakMb;
};

enum class Loader { ours, theirs, nothing };

// Loads the files in turn, letting each go before the next unless keep is
// set; with warmUp, after an untimed pass.
Loads LoadEach(Loader loader, const std::vector<std::string>& paths, bool keep, bool warmUp) {
    Loads loads{};
    for (int pass = warmUp ? 0 : 1; pass < 2; ++pass) {
        loads.events = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (loader == Loader::ours) {
                OursSong* song = nullptr;
                loads.seconds[i] = LoadOurs(paths[i], loads.events, song);
                if (!keep) delete song;
            } else if (loader == Loader::theirs) {
                smf_t* song = nullptr;
                loads.seconds[i] = LoadTheirs(paths[i], loads.events, song);
                if (!keep) smf_delete(song);
            }
        }
    }
    return loads;
}

Loads InChild(Loader loader, const std::vector<std::string>& paths, bool keep, bool warmUp) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        const Loads loads = LoadEach(loader, paths, keep, warmUp);
        const bool sent = ::write(pipeEnds[1], &loads, sizeof loads) == ssize_t(sizeof loads);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    Loads loads{};
    const bool received = ::read(pipeEnds[0], &loads, sizeof loads) == ssize_t(sizeof loads);
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || status != 0 || !received)
        std::exit(1);
    loads.peakMb = double(usage.ru_maxrss) / 1024.0;
    return loads;
}

struct Shape {
    const char* what;
    std::vector<std::string> paths;
    bool big; // a single song, loaded in a fresh child and kept
    double mb = 0;
    Loads ours{{}, 0, 0};
    Loads theirs{{}, 0, 0};
};

void KeepBest(Loads& best, const Loads& run, size_t songs, bool first) {
    for (size_t i = 0; i < songs; ++i)
        if (first || run.seconds[i] < best.seconds[i]) best.seconds[i] = run.seconds[i];
    if (first || run.peakMb < best.peakMb) best.peakMb = run.peakMb;
    best.events = run.events;
}

double Total(const Loads& loads, size_t songs) {
    double sum = 0;
    for (size_t i = 0; i < songs; ++i) sum += loads.seconds[i];
    return sum;
}

// The real songs where their packages are installed, in name order.
std::vector<std::string> InstalledSongs() {
    std::vector<std::string> paths;
    for (const char* folder :
         {"/usr/share/games/openttd/baseset/openmsx", "/usr/share/planetblupi/music"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".mid") paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The floor's load: the file read through a block of up to 64 KB, as many
// slots as the song has events made, and each slot written with a byte of
// the block, so that every one is stored.
double LoadFloor(const std::string& path, uint64_t events) {
    const auto start = Clock::now();
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0 || info.st_size == 0) std::exit(1);
    const size_t blockSize = std::min<size_t>(size_t(info.st_size), 65536);
    auto* block = static_cast<uint8_t*>(std::malloc(blockSize));
    auto* slots = static_cast<MidiEvent*>(std::malloc(events * sizeof(MidiEvent)));
    if (block == nullptr || slots == nullptr) std::exit(1);
    uint64_t stored = 0;
    for (ssize_t got; (got = ::read(file, block, blockSize)) > 0;) {
        const uint64_t last = std::min<uint64_t>(events, stored + uint64_t(got));
        for (size_t i = 0; stored < last; ++i, ++stored)
            slots[stored] = MidiEvent{uint32_t(stored), block[i], 0, 0, 0};
    }
    // A song has fewer events than bytes but for its system-exclusive
    // messages: the rest take the last block's bytes again.
    for (size_t i = 0; stored < events; ++i, ++stored)
        slots[stored] = MidiEvent{uint32_t(stored), block[i % blockSize], 0, 0, 0};
    const double seconds = SecondsSince(start);
    // Read back, so that the stores cannot be left out.
    if (events > 0 && slots[events - 1].time != events - 1) std::exit(1);
    return seconds;
}

// The load a process started with --first-load makes: timed, printed, and
// left for the exit to take. The floor is told how many events to store.
int FirstLoad(const std::string& loader, const std::string& path, uint64_t floorEvents) {
    uint64_t events = 0;
    double seconds = 0;
    if (loader == "ours") {
        OursSong* song = nullptr;
        seconds = LoadOurs(path, events, song);
    } else if (loader == "libsmf") {
        smf_t* song = nullptr;
        seconds = LoadTheirs(path, events, song);
    } else {
        events = floorEvents;
        seconds = LoadFloor(path, events);
    }
    std::printf("%.9f %llu\n", seconds, (unsigned long long)events);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

struct FirstLoadResult {
    double seconds;
    uint64_t events;
};

// Runs this program again for one first load of path.
FirstLoadResult InNewProcess(const char* loader, const std::string& path,
                             uint64_t floorEvents = 0) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        const std::string count = std::to_string(floorEvents);
        ::execl("/proc/self/exe", "bench_smf_read", "--first-load", loader, path.c_str(),
                count.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    char text[64] = {};
    const ssize_t got = ::read(pipeEnds[0], text, sizeof text - 1);
    ::close(pipeEnds[0]);
    int status = 0;
    FirstLoadResult result{0, 0};
    unsigned long long events = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0 || got <= 0 ||
        std::sscanf(text, "%lf %llu", &result.seconds, &events) != 2)
        std::exit(1);
    result.events = events;
    return result;
}

struct FirstLoads {
    const char* what = "";
    std::vector<std::string> paths;
    std::vector<double> ours, theirs, floor; // best per song
    uint64_t events = 0;
    double mb = 0;
};

void RaceFirstLoads(FirstLoads& set) {
    set.ours.assign(set.paths.size(), 1e9);
    set.theirs.assign(set.paths.size(), 1e9);
    set.floor.assign(set.paths.size(), 1e9);
    for (int run = 0; run < kRuns; ++run) {
        set.events = 0;
        for (size_t i = 0; i < set.paths.size(); ++i) {
            const FirstLoadResult ours = InNewProcess("ours", set.paths[i]);
            const FirstLoadResult theirs = InNewProcess("libsmf", set.paths[i]);
            const FirstLoadResult floor = InNewProcess("floor", set.paths[i], ours.events);
            set.ours[i] = std::min(set.ours[i], ours.seconds);
            set.theirs[i] = std::min(set.theirs[i], theirs.seconds);
            set.floor[i] = std::min(set.floor[i], floor.seconds);
            set.events += ours.events;
        }
    }
}

// Over the set, numerator over denominator: summed, then least and most per
// song.
void PrintRatios(const std::vector<double>& numerator, const std::vector<double>& denominator) {
    double summedNumerator = 0;
    double summedDenominator = 0;
    double least = 1e9;
    double most = 0;
    for (size_t i = 0; i < numerator.size(); ++i) {
        summedNumerator += numerator[i];
        summedDenominator += denominator[i];
        least = std::min(least, numerator[i] / denominator[i]);
        most = std::max(most, numerator[i] / denominator[i]);
    }
    std::printf(" %6.1fx", summedNumerator / summedDenominator);
    if (numerator.size() > 1)
        std::printf(" %5.1fx - %5.1fx |", least, most);
    else
        std::printf(" %16s |", "");
}

double Sum(const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values) sum += value;
    return sum;
}

void PrintFirstLoads(const FirstLoads& set) {
    std::printf("%-8s %5zu %6.2f %8llu | %8.4f %8.4f %8.4f |", set.what, set.paths.size(), set.mb,
                (unsigned long long)set.events, Sum(set.ours), Sum(set.theirs), Sum(set.floor));
    PrintRatios(set.theirs, set.ours);
    PrintRatios(set.ours, set.floor);
    PrintRatios(set.theirs, set.floor);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--first-load")
        return FirstLoad(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
    const char* tmp = std::getenv("TMPDIR");
    const std::string stem = std::string(tmp != nullptr ? tmp : "/tmp") + "/varnel-read-bench-" +
                             std::to_string(::getpid());
    std::vector<Shape> shapes = {{"named", {stem + "-named.mid"}, true},
                                 {"unnamed", {stem + "-unnamed.mid"}, true},
                                 {"songs", {}, false}};
    for (const bool named : {true, false}) {
        std::vector<Bytes> tracks;
        for (int t = 0; t < 16; ++t) tracks.push_back(BigTrack(t, 125000, named));
        Save(shapes[named ? 0 : 1].paths[0], Song(tracks));
    }
    for (int i = 0; i < kSongs; ++i) {
        shapes[2].paths.push_back(stem + "-song" + std::to_string(i) + ".mid");
        Save(shapes[2].paths.back(), RealSizedSong(i));
    }
    for (Shape& shape : shapes)
        for (const std::string& path : shape.paths) shape.mb += double(SizeOf(path)) / 1e6;

    // Interleaved, so that both see the same machine load.
    for (int run = 0; run < kRuns; ++run) {
        for (Shape& shape : shapes) {
            const size_t songs = shape.paths.size();
            KeepBest(shape.ours, InChild(Loader::ours, shape.paths, shape.big, !shape.big), songs,
                     run == 0);
            KeepBest(shape.theirs, InChild(Loader::theirs, shape.paths, shape.big, !shape.big),
                     songs, run == 0);
        }
    }
    const double idleMb = InChild(Loader::nothing, {}, true, false).peakMb;

    std::printf("%-8s %5s %6s %8s | %8s %8s | %7s %15s | %7s %7s %7s\n", "shape", "files", "MB",
                "events", "ours s", "libsmf s", "speedup", "per song", "peak MB", "libsmf",
                "limit");
    for (const Shape& shape : shapes) {
        const size_t songs = shape.paths.size();
        const double ours = Total(shape.ours, songs);
        const double theirs = Total(shape.theirs, songs);
        double least = 1e9;
        double most = 0;
        for (size_t i = 0; i < songs; ++i) {
            const double ratio = shape.theirs.seconds[i] / shape.ours.seconds[i];
            least = std::min(least, ratio);
            most = std::max(most, ratio);
        }
        std::printf("%-8s %5zu %6.2f %8llu | %8.4f %8.4f | %6.1fx", shape.what, songs, shape.mb,
                    (unsigned long long)shape.ours.events, ours, theirs, theirs / ours);
        if (songs > 1)
            std::printf(" %6.1fx - %5.1fx |", least, most);
        else
            std::printf(" %15s |", "");
        if (shape.big) {
            const double limit =
                (1.5 * double(shape.ours.events) * sizeof(MidiEvent) + 1048576.0) / 1048576.0;
            std::printf(" %7.1f %7.1f %7.1f", shape.ours.peakMb - idleMb,
                        shape.theirs.peakMb - idleMb, limit);
        }
        std::printf("\n");
    }
    std::printf("speedup: libsmf time over ours, best of %d each (songs: per song, then summed). "
                "peak MB: the loader's resident memory above an idle child; limit: 1.5 x events x "
                "8 bytes + 1 MB. libsmf counts each end of track as an event.\n",
                kRuns);

    const std::vector<std::string> installed = InstalledSongs();
    std::vector<FirstLoads> firsts(3);
    firsts[0].what = installed.empty() ? "made" : "real";
    firsts[0].paths = installed.empty() ? shapes[2].paths : installed;
    firsts[1].what = "named";
    firsts[1].paths = shapes[0].paths;
    firsts[2].what = "unnamed";
    firsts[2].paths = shapes[1].paths;
    for (FirstLoads& set : firsts) {
        for (const std::string& path : set.paths) set.mb += double(SizeOf(path)) / 1e6;
        RaceFirstLoads(set);
    }
    std::printf("\nfirst load, each in a new process:\n");
    std::printf("%-8s %5s %6s %8s | %8s %8s %8s | %7s %16s | %7s %16s | %7s %16s |\n", "shape",
                "files", "MB", "events", "ours s", "libsmf s", "floor s", "speedup", "per song",
                "ours/fl", "per song", "smf/fl", "per song");
    for (const FirstLoads& set : firsts) PrintFirstLoads(set);
    std::printf("speedup: libsmf time over ours; ours/fl and smf/fl: each over the floor's. Best "
                "of %d each, the three taking turns song by song.\n",
                kRuns);
    for (const Shape& shape : shapes)
        for (const std::string& path : shape.paths) std::remove(path.c_str());
    return 0;
}
