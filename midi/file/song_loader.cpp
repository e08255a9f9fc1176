#include "midi/file/song_loader.h"

#include "midi/file/smf_file.h"
#include "platform/file/file.h"

#include <new>

namespace {

bool CanOpen(const char* path) {
    const platform::HANDLE file = platform::CreateFileA(
        path, platform::GENERIC_READ, platform::FILE_SHARE_READ, platform::OPEN_EXISTING, 0);
    if (file == platform::INVALID_HANDLE_VALUE) return false;
    (void)platform::CloseHandle(file);
    return true;
}

// Memory that cannot be had makes the file as broken as one the reader
// refuses.
bool MakeTracks(CSongFile& file, SongTracks& tracks, const TrackAttach& attach) {
    const auto count = uint32_t(file.GetTrackCount());
    try {
        tracks.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            tracks.push_back(std::make_unique<CSongTrack>(file.GetFirstRoom(int(i))));
            file.AddTrack(tracks.back().get());
            if (attach) attach(tracks.back().get());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

void ReleaseTracks(SongTracks& tracks) {
    while (!tracks.empty()) tracks.pop_back();
}

SongLoadResult LoadSong(CSongFile& file, const char* path, SongTracks& tracks,
                        const TrackAttach& attach) {
    // Opened once; only a file the reader refuses is opened again, to tell
    // one that cannot be opened from one that is no song.
    int16_t format = 1;
    int16_t trackCount = 0;
    SmfFile* reader = SmfOpen(path, &format, 'r', &trackCount);
    if (reader == nullptr && !CanOpen(path)) return SongLoadResult::cannotOpen;
    ReleaseTracks(tracks);
    if (!file.OpenReader(reader)) return SongLoadResult::notASong;
    if (!MakeTracks(file, tracks, attach) || !file.ReadAll()) {
        ReleaseTracks(tracks);
        (void)file.Close();
        return SongLoadResult::notASong;
    }
    return SongLoadResult::loaded;
}
