// smfdump FILE: what the song loader makes of a Standard MIDI File, track by
// track and event by event.

#include "midi/file/song_file.h"
#include "midi/file/song_track.h"
#include "platform/file/file.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

bool CanOpen(const char* path) {
    const platform::HANDLE file = platform::CreateFileA(
        path, platform::GENERIC_READ, platform::FILE_SHARE_READ, platform::OPEN_EXISTING, 0);
    if (file == platform::INVALID_HANDLE_VALUE) return false;
    (void)platform::CloseHandle(file);
    return true;
}

std::string NameText(const char* name) {
    if (name == nullptr) return "-";
    std::string hex;
    for (const char* c = name; *c != 0; ++c) {
        char pair[3];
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

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: smfdump FILE\n");
        return 2;
    }
    const char* path = argv[1];
    CSongFile file;
    if (!file.Open(path, 'r', 1)) {
        std::fprintf(stderr, "smfdump: %s: %s\n", path,
                     CanOpen(path) ? "not a Standard MIDI File" : "cannot open");
        return 1;
    }
    const int32_t format = file.GetFormat();
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    for (int32_t i = 0; i < file.GetTrackCount(); ++i) {
        tracks.push_back(std::make_unique<CSongTrack>());
        file.AddTrack(tracks.back().get());
    }
    (void)file.ReadAll();

    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    std::printf("format %d tracks %zu division %u\n", int(format), tracks.size(),
                unsigned(file.GetDivision()));
    for (size_t i = 0; i < tracks.size(); ++i) PrintTrack(stdout, int(i), *tracks[i]);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
