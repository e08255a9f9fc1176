/*
 * Writes small MIDI files as bytes, has SongMeters parse them at 480 ticks a quarter, and checks
 * the list of meters and the beat and bar arithmetic built on it. A file that gives no usable
 * meter must still yield 4/4 from tick 0.
 */
#include "midi/song/song_meters.h"
#include "tests/midi/file/smf_bytes.h"

#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace {

// The delta must already be encoded as a variable-length number. The denominator is stored as a
// power of two, so 2 means quarters and 3 means eighths.
Bytes TimeSignature(Bytes delta, uint8_t numerator, uint8_t power) {
    return delta + Bytes{0xFF, 0x58, 0x04, numerator, power, 24, 8};
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

using Meters = std::vector<std::tuple<uint32_t, int, int>>;

Meters Read(const Bytes& file) {
    Meters meters;
    const SongMeters read(file, 480);
    for (const SongMeter& meter : read.All())
        meters.emplace_back(meter.songTime, meter.numerator, meter.denominator);
    return meters;
}

TEST(SongMetersTest, TimeSignaturesOfEveryTrackPastRunningStatusSysexAndOneByteMessages) {
    // A note, its end in running status 96 ticks later, a sysex and a
    // program change; then 2/4 and 6/8 both at 1440 (1344 = 0x8A 0x40 more).
    const Bytes events = {0x00, 0x90, 60,   100,  0x60, 60,   0,    0x00,
                          0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xC0, 0x05};
    const Bytes file = Smf({TimeSignature({0}, 3, 2) + kEnd,
                            events + TimeSignature({0x8A, 0x40}, 2, 2) +
                                TimeSignature({0}, 6, 3) + kEnd});
    // Both signatures of the second track fall at 96 + 1344 = 1440, where the later one replaces
    // the earlier, so 2/4 never appears in the list.
    EXPECT_EQ(Read(file), (Meters{{0, 3, 4}, {1440, 6, 8}}));
}

TEST(SongMetersTest, WithoutTimeSignaturesNonsenseOnesOrWholeBytesFourFourHolds) {
    struct Case {
        const char* what;
        Bytes file;
        Meters meters;
    };
    // Dropping the last three bytes leaves the numerator alone out of the four data bytes that the
    // event announces.
    const Bytes cutShort = Smf({TimeSignature({0x10}, 3, 2)});
    const Case cases[] = {
        {"no time signature", Smf({Bytes{0x00, 0x90, 60, 100} + kEnd}), {{0, 4, 4}}},
        {"no beats, a beat shorter than a 64th",
         Smf({TimeSignature({0}, 0, 2) + TimeSignature({0}, 3, 7) + kEnd}),
         {{0, 4, 4}}},
        {"its data cut off by the end of the file",
         Bytes(cutShort.begin(), cutShort.end() - 3),
         {{0, 4, 4}}},
        {"a header alone", Header(1, 0, 480), {{0, 4, 4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.file), c.meters) << c.what;
}

TEST(SongMetersTest, BeatsAndBarsFollowTheMeterInForce) {
    const SongMeters meters(Smf({TimeSignature({0}, 3, 2) + TimeSignature({0x8B, 0x20}, 6, 3) + kEnd}),
                            480);
    EXPECT_EQ(meters.BeatTicks(meters.At(0)), 480u);
    EXPECT_EQ(meters.BarTicks(meters.At(1439)), 1440u);
    EXPECT_EQ(meters.BeatTicks(meters.At(1440)), 240u);
    EXPECT_EQ(meters.BarTicks(meters.At(5000)), 1440u);
    EXPECT_EQ(meters.BarAtOrAfter(0), 0u);
    EXPECT_EQ(meters.BarAtOrAfter(1), 1440u);
    // The 6/8 bars are counted from the change at 1440, so the next one after 1441 starts at 1440
    // + 1440 = 2880.
    EXPECT_EQ(meters.BarAtOrAfter(1441), 2880u);
}

} // namespace
