#include "midi/song/gm_instruments.h"
#include "midi/song/song_channels.h"
#include "song_tracks.h"

#include <string>

namespace {

TEST(GmInstruments, NamesByProgramNumber) {
    EXPECT_STREQ(GmInstrumentName(0), "Acoustic Grand Piano");
    EXPECT_STREQ(GmInstrumentName(73), "Flute");
    EXPECT_STREQ(GmInstrumentName(127), "Gunshot");
    EXPECT_STREQ(GmInstrumentName(0x80 | 40), "Violin");
}

TEST(SongChannelsTest, NotesAndFirstProgramsOverEveryTrack) {
    const SongTrackList tracks = MakeTracks({
        // Channel 4: a flute from the start, a violin later; three notes, one
        // of them a note-on of velocity 0 that ends the first.
        {{0, 0xC3, 73, 0, 0},
         {0, 0x93, 72, 100, 0},
         {10, 0x93, 72, 0, 0},
         {0, 0x93, 74, 90, 0},
         {100, 0xC3, 40, 0, 0},
         {0, 0x93, 76, 90, 0}},
        // Channel 2 changes program at 50, channel 4 at 0 too (too late on
        // the tie), channel 10 plays drums.
        {{0, 0xC3, 0, 0, 0},
         {50, 0xC1, 32, 0, 0},
         {0, 0x91, 40, 80, 0},
         {0, 0x99, 36, 80, 0},
         {0, 0x99, 38, 80, 0},
         {0, 0xC9, 5, 0, 0}},
        // An earlier program for channel 2 in a later track wins.
        {{10, 0xC1, 24, 0, 0}, {0, 0x85, 60, 0, 0}},
    });
    const SongChannels song = AnalyseSongChannels(tracks);
    EXPECT_EQ(song.Notes(4), 3u);
    EXPECT_EQ(song.Notes(2), 1u);
    EXPECT_EQ(song.Notes(10), 2u);
    EXPECT_EQ(song.Notes(6), 0u) << "a note-off is no note";
    EXPECT_EQ(song.Notes(0), 0u);
    EXPECT_EQ(song.Notes(17), 0u);
    EXPECT_STREQ(song.InstrumentName(4), "Flute");
    EXPECT_STREQ(song.InstrumentName(2), "Acoustic Guitar (nylon)");
    EXPECT_STREQ(song.InstrumentName(10), "Percussion");
    EXPECT_STREQ(song.InstrumentName(1), "Acoustic Grand Piano") << "no program change";
    EXPECT_EQ(song.channels[0].firstProgram, -1);
    EXPECT_STREQ(song.InstrumentName(17), "");
    EXPECT_EQ(song.busiest[0], 4);
    EXPECT_EQ(song.busiest[1], 10);
}

TEST(SongChannelsTest, BusiestChannels) {
    auto notes = [](uint8_t status, unsigned count) {
        std::vector<MidiEvent> events;
        for (unsigned i = 0; i < count; ++i) events.push_back({1, status, 60, 100, 0});
        return events;
    };
    struct Case {
        SongTrackList tracks;
        uint8_t first;
        uint8_t second;
    };
    Case cases[] = {
        {MakeTracks({}), 0, 0},
        {MakeTracks({notes(0x95, 3)}), 6, 0},
        {MakeTracks({notes(0x95, 3), notes(0x92, 3)}), 3, 6},                  // a tie: the lower
        {MakeTracks({notes(0x90, 1), notes(0x9F, 5), notes(0x93, 4)}), 16, 4}, // the most first
        {MakeTracks({notes(0x90, 1), notes(0x91, 2), notes(0x92, 3)}), 3, 2},
    };
    for (const Case& c : cases) {
        const SongChannels song = AnalyseSongChannels(c.tracks);
        EXPECT_EQ(song.busiest[0], c.first);
        EXPECT_EQ(song.busiest[1], c.second);
    }
}

} // namespace
