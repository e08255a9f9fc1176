#include "midi/file/song_loader.h"
#include "tests/midi/file/list_output.h"
#include "tests/midi/file/loaded_song.h"
#include "tests/midi/file/smf_bytes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

std::vector<CSongTrack*> Pointers(const SongTracks& tracks) {
    std::vector<CSongTrack*> pointers;
    for (const auto& track : tracks) pointers.push_back(track.get());
    return pointers;
}

TEST(LoadSong, ReplacesTheSongOrKeepsItWhenThePathCannotBeOpened) {
    TempFile three(Smf({Bytes{0x00, 0x90, 0x3C, 0x40} + kEnd, kEnd, kEnd}, 1, 96));
    TempFile two(Smf({Bytes{0x00, 0xC0, 0x05} + kEnd, kEnd}, 1, 240));
    TempFile text(Bytes{'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g', '\n'});
    const std::string fifo = std::string(text.path()) + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    ListOutput output;
    CSongFile file;
    SongTracks tracks;
    ASSERT_EQ(LoadSong(file, three.path(), tracks, output.Attach()), SongLoadResult::loaded);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(output.tracks, Pointers(tracks)) << "attached in file order";
    EXPECT_EQ(file.GetAttachedCount(), 3);
    EXPECT_EQ(output.resolutions, std::vector<uint16_t>{96});
    EXPECT_EQ(tracks[0]->GetCount(), 1u);

    ASSERT_EQ(LoadSong(file, two.path(), tracks, output.Attach()), SongLoadResult::loaded);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(output.tracks, Pointers(tracks)) << "the first song's tracks are gone";
    EXPECT_EQ(output.resolutions, (std::vector<uint16_t>{96, 240}));

    // Nothing changes when the path cannot be opened for reading.
    const std::vector<CSongTrack*> kept = Pointers(tracks);
    for (const char* path : {"/nonexistent/varnel.mid", fifo.c_str(), "/tmp"}) {
        EXPECT_EQ(LoadSong(file, path, tracks, output.Attach()), SongLoadResult::cannotOpen)
            << path;
        EXPECT_EQ(Pointers(tracks), kept) << path;
        EXPECT_TRUE(file.IsOpenForReading()) << path;
        EXPECT_EQ(output.tracks, kept) << path;
    }

    // A readable file that is not a song leaves no song at all.
    EXPECT_EQ(LoadSong(file, text.path(), tracks, output.Attach()), SongLoadResult::notASong);
    EXPECT_TRUE(tracks.empty());
    EXPECT_TRUE(output.tracks.empty());
    EXPECT_FALSE(file.IsOpen());
    std::remove(fifo.c_str());
}

// Every chunk tag begins a track that runs on to the end of the file: the
// tracks together would hold far more events than any song of its size.
TEST(LoadSong, AFileOfRepeatedTrackTagsIsRefused) {
    Bytes bytes = Header(1, 0x7FFF, 96);
    while (bytes.size() < 16384) bytes = bytes + Bytes{'M', 'T', 'r', 'k', 0x00, 0x10, 0x00, 0x00};
    TempFile file(bytes);
    LoadedSong song(file.path());
    EXPECT_EQ(song.result, SongLoadResult::notASong);
    EXPECT_TRUE(song.tracks.empty());
    EXPECT_FALSE(song.file.IsOpen());
}

// Tracks that lack their end of track, with lengths that lead to no chunk,
// run on into the tracks after them, so the song's tracks share bytes: within
// the budget, such a file still loads.
TEST(LoadSong, TracksThatRunIntoEachOtherLoad) {
    std::vector<Bytes> chunks(64);
    for (Bytes& chunk : chunks) {
        chunk = {0x00, 0x90};
        for (int i = 0; i < 100; ++i) chunk = chunk + Bytes{0x3C, 0x40, 0x01};
    }
    Bytes bytes = Header(1, uint16_t(chunks.size()), 96);
    for (const Bytes& chunk : chunks) bytes = bytes + ChunkDeclaring("MTrk", 1, chunk);
    TempFile file(bytes);
    LoadedSong song(file.path());
    ASSERT_EQ(song.result, SongLoadResult::loaded);
    ASSERT_EQ(song.tracks.size(), chunks.size());
    EXPECT_GT(song.tracks[0]->GetCount(), 64u * 100u);
}

// A file that declares thousands of tiny tracks is given no more room for
// their events than its size can fill, however many it declares.
TEST(LoadSong, TheRoomOfManyTracksIsWhatTheFileCanFill) {
    constexpr int kTracks = 4000;
    Bytes bytes = Header(1, kTracks, 96);
    for (int i = 0; i < kTracks; ++i) bytes = bytes + Chunk("MTrk", Bytes{0x00, 0xC0, 0x05} + kEnd);
    TempFile file(bytes);
    LoadedSong song(file.path());
    ASSERT_EQ(song.result, SongLoadResult::loaded);
    ASSERT_EQ(song.tracks.size(), size_t(kTracks));
    uint64_t room = 0;
    for (const auto& track : song.tracks) room += track->GetCapacity();
    EXPECT_LE(room, bytes.size() + 1000000);
    EXPECT_EQ(song.Events(kTracks - 1), std::vector<std::string>{"0 c0 05 00 00"});
}

// A small track's array ends up just large enough for its events; a track
// too large for the heap is read into its room.
TEST(LoadSong, EachTrackHoldsItsEventsInAnArrayOfItsOwn) {
    Bytes large;
    for (int i = 0; i < 9000; ++i) large.insert(large.end(), {0x00, 0x90, 0x3C, 0x40});
    TempFile file(Smf({Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} + kEnd, kEnd,
                       Bytes{0x00, 0xC0, 0x05, 0x10, 0x06, 0x10, 0x07} + kEnd, large + kEnd}));
    LoadedSong song(file.path());
    ASSERT_EQ(song.result, SongLoadResult::loaded);
    EXPECT_EQ(song.Events(0), (std::vector<std::string>{"0 90 3c 40 00", "16 80 3c 40 00"}));
    EXPECT_EQ(song.tracks[1]->GetCount(), 0u);
    EXPECT_EQ(song.Events(2),
              (std::vector<std::string>{"0 c0 05 00 00", "16 c0 06 00 00", "16 c0 07 00 00"}));
    EXPECT_EQ(song.tracks[0]->GetCapacity(), 2u);
    EXPECT_EQ(song.tracks[2]->GetCapacity(), 3u);
    EXPECT_EQ(song.tracks[3]->GetCount(), 9000u);
    EXPECT_EQ(song.tracks[3]->GetCapacity(), 9000u * 4 + 4 + 1);
}

} // namespace
