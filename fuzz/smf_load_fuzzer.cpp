// Loads each input the way the song document does, then reads it again and
// searches it as the rest of the program may.

#include "midi/file/smf_file.h"
#include "midi/file/song_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// One in-memory file, rewritten for every input, reached by a path.
struct InputFile {
    int fd = ::memfd_create("varnel-fuzz", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    void Write(const uint8_t* data, size_t size) {
        if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
            (size != 0 && ::pwrite(fd, data, size, 0) != ssize_t(size))) {
            std::perror("varnel-fuzz input file");
            std::abort();
        }
    }
};

// The load takes each track's first name from what the event decoder saw on
// its way through the track; the name search, run on its own in a file of its
// own before anything is read, must find the same event at the same time.
// Reading the tracks again is bounded: the load kept within its budget.
void CheckNameNotes(const char* path, size_t tracks) {
    int16_t format = 0;
    int16_t count = 0;
    SmfFile* read = SmfOpen(path, &format, 'r', &count);
    SmfFile* searched = SmfOpen(path, &format, 'r', &count);
    if (read == nullptr || searched == nullptr || size_t(count) != tracks) std::abort();
    struct Found {
        int32_t time;
        std::vector<uint8_t> bytes;
        bool operator==(const Found&) const = default;
    };
    const auto find = [](SmfFile* file, int track) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        const int32_t time = SmfFindMeta(file, track, 3, &data, &length);
        return Found{time, data != nullptr ? std::vector<uint8_t>(data, data + length)
                                           : std::vector<uint8_t>()};
    };
    std::vector<MidiEvent> events(8192);
    for (int track = 0; track < count; ++track) {
        while (SmfReadEvents(read, track, events.data(), uint32_t(events.size())) != 0) {
        }
        if (!(find(read, track) == find(searched, track))) std::abort();
    }
    (void)SmfClose(read);
    (void)SmfClose(searched);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InputFile input;
    input.Write(data, size);

    CSongFile file;
    SongTracks tracks;
    if (LoadSong(file, input.path.c_str(), tracks) != SongLoadResult::loaded) return 0;
    for (auto& track : tracks) {
        uint32_t count = 512;
        (void)track->CopyEvents(0, count);
    }
    CheckNameNotes(input.path.c_str(), tracks.size());
    // A second pass reads after a rewind, with running status carried over.
    (void)file.ReadAll();
    if (!tracks.empty()) {
        std::unique_ptr<uint8_t[]> text;
        uint32_t length = 0;
        while (file.FindMeta(tracks[0].get(), 0x01, text, length) != -1) {
        }
    }
    tracks.clear();
    return 0;
}
