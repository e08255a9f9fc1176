// Loads each input the way the song document does, then reads it again and
// searches it as the rest of the program may.

#include "midi/file/song_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The load takes each track's name from what the event decoder saw on its
// way through the track; the name search, run on its own in a file of its
// own, must find the same.
void CheckNames(const char* path, const SongTracks& tracks) {
    CSongFile searched;
    if (!searched.Open(path, 'r', 1) || size_t(searched.GetTrackCount()) != tracks.size())
        std::abort();
    std::vector<std::unique_ptr<CSongTrack>> probes;
    for (size_t i = 0; i < tracks.size(); ++i) {
        probes.push_back(std::make_unique<CSongTrack>(1));
        searched.AddTrack(probes.back().get());
    }
    for (size_t i = 0; i < tracks.size(); ++i) {
        std::unique_ptr<uint8_t[]> name;
        uint32_t length = 0;
        const bool found = searched.FindMeta(probes[i].get(), 3, name, length) != -1;
        const char* loaded = tracks[i]->GetName();
        if (found != (loaded != nullptr) ||
            (found && std::strcmp(loaded, reinterpret_cast<const char*>(name.get())) != 0))
            std::abort();
    }
    probes.clear();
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
    CheckNames(input.path.c_str(), tracks);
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
