/*
 * Builds a song's meters and tracks in memory and checks what is computed from them. The loop
 * tests turn bar numbers into tick ranges, and ticks back into bars or beats, over a song whose
 * meter changes twice. The chase test asks for the events that set up the right state when
 * playback starts in the middle of a song, and compares them in order.
 */
#include "midi/song/song_chase.h"
#include "midi/song/song_loop.h"
#include "song_tracks.h"
#include "tests/midi/file/smf_bytes.h"

#include <gtest/gtest.h>

namespace {

// 4/4, then 3/4 from 3840 (bar 3), then 6/8 from 5280 (bar 4).
SongMeters ChangingMeters() {
    // Delta times are variable-length: 0x9E 0x00 is 30 * 128 = 3840 and 0x8B 0x20 is 11 * 128 + 32
    // = 1440, so the third meter starts at 5280.
    const Bytes track = Bytes{0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8} +
                        Bytes{0x9E, 0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8} +
                        Bytes{0x8B, 0x20, 0xFF, 0x58, 0x04, 6, 3, 24, 8} +
                        Bytes{0x00, 0xFF, 0x2F, 0x00};
    return SongMeters(Smf({track}), 480);
}

TEST(SongLoopTest, BarsCountFromOneAcrossMeterChangesAndTheLastBarIsIncluded) {
    const SongMeters meters = ChangingMeters();
    EXPECT_EQ(SongLoopOfBars(meters, 1, 1), (SongLoop{0, 1920}));
    EXPECT_EQ(SongLoopOfBars(meters, 2, 3), (SongLoop{1920, 5280}));
    // A bar of 6/8 is 6 * 240 = 1440 ticks, so bars 4 to 6 end at 5280 + 4320 = 9600, the start of
    // bar 7.
    EXPECT_EQ(SongLoopOfBars(meters, 4, 6), (SongLoop{5280, 9600}));
    EXPECT_FALSE(SongLoopOfBars(meters, 0, 2).IsOn());
    EXPECT_FALSE(SongLoopOfBars(meters, 3, 2).IsOn());
    EXPECT_EQ(SongBarOf(meters, 0), 1u);
    EXPECT_EQ(SongBarOf(meters, 1919), 1u);
    EXPECT_EQ(SongBarOf(meters, 5279), 3u);
    EXPECT_EQ(SongBarOf(meters, 5280 + 1440), 5u);
}

TEST(SongLoopTest, PositionsSnapToTheNearestBeatOfTheirMeter) {
    const SongMeters meters = ChangingMeters();
    EXPECT_EQ(SongNearestBeat(meters, 239), 0u);
    // Exactly halfway between two beats, the earlier one wins.
    EXPECT_EQ(SongNearestBeat(meters, 240), 0u);
    EXPECT_EQ(SongNearestBeat(meters, 241), 480u);
    // Eighths in 6/8.
    EXPECT_EQ(SongNearestBeat(meters, 5280 + 130), 5280u + 240);
}

MidiEvent Message(uint32_t delta, uint8_t status, uint8_t data1, uint8_t data2 = 0) {
    return {delta, status, data1, data2, 0};
}

TEST(SongChaseTest, LastStateBeforeTheStartInMergeOrderAndPowerOnForWhatThePassageChanges) {
    // Deltas add up within a track: the third tempo falls at 1000, the end of the passage, and is
    // left out.
    const SongTrackList tracks = MakeTracks(
        {{TempoEvent(0, 600000), TempoEvent(100, 400000), TempoEvent(900, 300000)},
         {Message(0, 0xB2, 0, 1), Message(0, 0xC2, 5), Message(10, 0xB2, 7, 90),
          Message(10, 0x92, 60, 100), Message(10, 0xE2, 0, 0x50), Message(10, 0xB2, 7, 80),
          Message(10, 0xB2, 123, 0), Message(900, 0xB2, 11, 30), Message(0, 0xE5, 0, 0x30),
          Message(0, 0xC5, 9), Message(0, 0xB5, 7, 50)},
         {Message(50, 0xB2, 0, 2)}});
    std::vector<const CSongTrack*> list;
    for (const auto& track : tracks) list.push_back(track.get());
    // From 500 to 1000: the tempo of 100 holds, the bank of 50 comes after
    // the program as it did; channel 3's expression and
    // channel 6's program, volume and bend change in the passage only.
    const std::vector<MidiEvent> chase = SongChase(list, 500, 1000);
    std::vector<std::vector<int>> got;
    for (const MidiEvent& event : chase) {
        EXPECT_EQ(event.time, 0u);
        got.push_back({event.status, event.data1, event.data2, event.data3});
    }
    // The tempo comes first (0x061A80 = 400000), then power-on values for what the passage
    // changes, then the last states from before 500 in time order. Note 60 and controller 123
    // leave nothing behind, and volume 80 replaces 90.
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{0, 0x06, 0x1A, 0x80},
                                                  {0xB2, 11, 127, 0},
                                                  {0xB5, 7, 100, 0},
                                                  {0xC5, 0, 0, 0},
                                                  {0xE5, 0, 0x40, 0},
                                                  {0xC2, 5, 0, 0},
                                                  {0xE2, 0, 0x50, 0},
                                                  {0xB2, 7, 80, 0},
                                                  {0xB2, 0, 2, 0}}));
}

} // namespace
