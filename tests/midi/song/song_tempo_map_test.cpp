#include "midi/song/song_tempo_map.h"
#include "song_tracks.h"

namespace {

TEST(SongTempoMapTest, LengthThroughTheTempoChanges) {
    // Two quarters at 120 a minute, then the tempo doubles in another track
    // for a quarter; the last event ends the song.
    const SongTrackList tracks = MakeTracks({
        {{0, 0x90, 60, 100, 0}, {1440, 0x80, 60, 0, 0}}, {{960, 0, 0x03, 0xD0, 0x90}}, // 250000
    });
    const SongTempoMap map(tracks, 480);
    EXPECT_EQ(map.LastEventTime(), 1440u);
    EXPECT_EQ(map.LengthMicroseconds(), 1250000u);
    EXPECT_DOUBLE_EQ(map.LengthSeconds(), 1.25);
    EXPECT_EQ(map.Microseconds(480), 500000u);
    EXPECT_EQ(map.Microseconds(1200), 1125000u);
}

TEST(SongTempoMapTest, TempoEventsAtOneTimeTheLastOneHoldsAndZeroIsPassedOver) {
    const SongTrackList tracks = MakeTracks({
        {TempoEvent(0, 1000000), TempoEvent(0, 0), {96, 0x90, 60, 100, 0}},
        {TempoEvent(0, 250000), TempoEvent(96, 0)},
    });
    // The second track's tempo is merged after the first's at time 0.
    EXPECT_EQ(SongTempoMap(tracks, 96).LengthMicroseconds(), 250000u);
}

TEST(SongTempoMapTest, NoRoundingAddsUpOverManyChanges) {
    // A tempo event every tick of a seventh of a quarter: each tick lasts
    // 500000 / 7 microseconds, a fraction that must not be lost 7000 times.
    std::vector<MidiEvent> events;
    for (int i = 0; i < 7000; ++i) events.push_back(TempoEvent(i == 0 ? 0 : 1, 500000));
    const SongTrackList tracks = MakeTracks({events});
    EXPECT_EQ(SongTempoMap(tracks, 7).LengthMicroseconds(), 6999ull * 500000 / 7);
}

TEST(SongTempoMapTest, DivisionZeroAndNoTracks) {
    const SongTrackList tracks = MakeTracks({{{480, 0x90, 60, 100, 0}}});
    EXPECT_EQ(SongTempoMap(tracks, 0).LengthMicroseconds(), 0u);
    EXPECT_EQ(SongTempoMap(SongTrackList{}, 480).LengthMicroseconds(), 0u);
    EXPECT_EQ(SongTempoMap(tracks, 480).LengthMicroseconds(), 500000u) << "120 a minute at first";
}

} // namespace
