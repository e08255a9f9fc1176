// Loads each input the way the song document does: open, one track per chunk,
// read all, names.

#include "midi/file/song_file.h"
#include "midi/file/song_track.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InputFile input;
    input.Write(data, size);

    CSongFile file;
    (void)file.Open(input.path.c_str(), 'r', 1);
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    for (int32_t i = 0; i < file.GetTrackCount(); ++i) {
        tracks.push_back(std::make_unique<CSongTrack>());
        file.AddTrack(tracks.back().get());
    }
    (void)file.ReadAll();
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
