// smfdump FILE: what the song loader makes of a Standard MIDI File, track by
// track and event by event.

#include "midi/file/song_loader.h"

#include <cstdio>
#include <string>

namespace {

// Writes the name as hex, so that no byte in it can break the line format: "Ab" becomes "4162". A
// missing name gives "-", an empty one gives nothing.
std::string NameText(const char* name) {
    if (name == nullptr) return "-";
    std::string hex;
    for (const char* c = name; *c != 0; ++c) {
        char pair[3];
        // Without the cast to uint8_t, a negative char such as 0xE9 would widen to ffffffe9 and be
        // cut off in the buffer.
        std::snprintf(pair, sizeof pair, "%02x", unsigned(uint8_t(*c)));
        hex += pair;
    }
    return hex;
}

void PrintTrack(std::FILE* out, int index, CSongTrack& track) {
    std::fprintf(out, "track %d events %u name %s\n", index, track.GetCount(),
                 NameText(track.GetName()).c_str());
    const MidiEvent* events = track.GetEvents();
    for (uint32_t i = 0; i < track.GetCount(); ++i) {
        const MidiEvent& e = events[i];
        std::fprintf(out, "%u %02x %02x %02x %02x\n", e.time, e.status, e.data1, e.data2, e.data3);
    }
}

} // namespace

// Exits with 2 for wrong usage, 1 when loading or the final flush fails, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: smfdump FILE\n");
        return 2;
    }
    const char* path = argv[1];
    CSongFile file;
    SongTracks tracks;
    const SongLoadResult result = LoadSong(file, path, tracks);
    if (result != SongLoadResult::loaded) {
        std::fprintf(stderr, "smfdump: %s: %s\n", path,
                     result == SongLoadResult::cannotOpen ? "cannot open"
                                                          : "not a Standard MIDI File");
        return 1;
    }

    // Static because stdout still uses the buffer when it is closed after main returns. It must be
    // set before the first output.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::printf("format %d tracks %zu division %u\n", int(file.GetFileFormat()), tracks.size(),
                unsigned(file.GetDivision()));
    for (size_t i = 0; i < tracks.size(); ++i) PrintTrack(stdout, int(i), *tracks[i]);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
