// Loads each input the way the song document does, then reads it again and
// searches it as the rest of the program may.

#include "midi/file/song_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InputFile input;
    input.Write(data, size);

    CSongFile file;
    SongTracks tracks;
    if (LoadSong(file, input.path.c_str(), tracks) != SongLoadResult::loaded) return 0;
    for (auto& track : tracks) {
        (void)track->GetName();
        uint32_t count = 512;
        (void)track->CopyEvents(0, count);
    }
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
