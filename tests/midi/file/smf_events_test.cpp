/*
 * Checks how the bytes of a track become events. Each table case is wrapped in a one-track file,
 * written to a temporary path, loaded through LoadedSong and compared as text with the events
 * expected. One table covers tracks that are decoded up to an end of track, the other tracks that
 * the end of the file cuts short. A separate test builds its chunk by hand, because it needs a
 * declared length that disagrees with the data.
 */
#include "loaded_song.h"
#include "smf_bytes.h"

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

// An end of track with delta 0. Cases that test a missing end, or one with a delta of its own,
// spell out their bytes instead.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// The data is the track's content without its chunk header. Each expected text has the delta in
// decimal, then the status and three data bytes in hex, so a delta byte of 0x60 is expected as 96.
struct TrackCase {
    const char* what;
    Bytes data;
    Texts events;
};

// GoogleTest prints a parameter through this operator, so a failure names the case in words
// instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const TrackCase& c) {
    return out << c.what;
}

// Both tables below instantiate this one fixture, so a new case needs only a table entry and no
// new test body.
class TrackData : public testing::TestWithParam<TrackCase> {};

TEST_P(TrackData, DecodesToEvents) {
    const TrackCase& c = GetParam();
    // The file must be declared before the song: it is then complete and closed when loading
    // starts, and is removed only after the song has been destroyed.
    TempFile file(Smf({c.data}));
    LoadedSong song(file.path());
    // Stops here on a failed load, since Events(0) would throw if there were no track to read.
    ASSERT_TRUE(song.opened);
    EXPECT_EQ(song.Events(0), c.events);
}

// Deltas hold seven bits per byte, so 81 48 is 200. A dropped event's delta is added to the next:
// 0x0A + 0x05 gives 15. A tempo is expected as status 00 with its three bytes as data. A packet
// gives one f0 event per byte, with the delta on the first and 0 on the rest. F8 takes no data
// when written out, but two bytes as running status. 8F FF FF FF 7F sets all 32 low bits,
// 4294967295, while 81 80 80 80 80 00 sets only bit 35, which leaves 0.
INSTANTIATE_TEST_SUITE_P(
    Decoding, TrackData,
    testing::Values(
        TrackCase{"a dropped meta event's delta goes to the next event",
                  {0x0A, 0xFF, 0x01, 0x03, 0x61, 0x62, 0x63, 0x05, 0x90, 0x3C, 0x40, 0x60, 0x80,
                   0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00},
                  {"15 90 3c 40 00", "96 80 3c 40 00"}},
        TrackCase{
            "tempo", Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} + kEnd, {"0 00 07 a1 20"}},
        TrackCase{"tempo with a longer declared length goes on after its data",
                  Bytes{0x00, 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x99, 0x00, 0x90, 0x3C, 0x40} +
                      kEnd,
                  {"0 00 07 a1 20", "0 90 3c 40 00"}},
        TrackCase{"system exclusive: one event per byte",
                  Bytes{0x60, 0xF0, 0x05, 0x43, 0x10, 0x4C, 0x00, 0xF7} + kEnd,
                  {"96 f0 f0 00 00", "0 f0 43 00 00", "0 f0 10 00 00", "0 f0 4c 00 00",
                   "0 f0 00 00 00", "0 f0 f7 00 00"}},
        TrackCase{"an F7 packet with no message open, closed by its own F7",
                  Bytes{0x05, 0xF7, 0x02, 0x43, 0xF7} + kEnd,
                  {"5 f0 43 00 00", "0 f0 f7 00 00"}},
        TrackCase{"a packet's length decides its bytes, a status byte among them",
                  Bytes{0x00, 0xF0, 0x05, 0x41, 0x90, 0x10, 0x20, 0xF7, 0x00, 0x80, 0x3C, 0x40} +
                      kEnd,
                  {"0 f0 f0 00 00", "0 f0 41 00 00", "0 f0 90 00 00", "0 f0 10 00 00",
                   "0 f0 20 00 00", "0 f0 f7 00 00", "0 80 3c 40 00"}},
        TrackCase{"a message divided into an F0 packet and an F7 continuation at its own time",
                  Bytes{0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x10, 0xF7, 0x03, 0x01, 0x02, 0xF7,
                        0x00, 0x90, 0x3C, 0x40} +
                      kEnd,
                  {"0 f0 f0 00 00", "0 f0 43 00 00", "0 f0 12 00 00", "0 f0 00 00 00",
                   "16 f0 01 00 00", "0 f0 02 00 00", "0 f0 f7 00 00", "0 90 3c 40 00"}},
        TrackCase{"an escape packet takes no byte past its length",
                  Bytes{0x00, 0xF7, 0x02, 0xF3, 0x01, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00} +
                      kEnd,
                  {"0 f0 f3 00 00", "0 f0 01 00 00", "0 90 3c 40 00", "96 90 3c 00 00"}},
        TrackCase{"running status goes on after an escape packet",
                  Bytes{0x00, 0x90, 0x3C, 0x40, 0x00, 0xF7, 0x01, 0xF8, 0x60, 0x3C, 0x00} + kEnd,
                  {"0 90 3c 40 00", "0 f0 f8 00 00", "96 90 3c 00 00"}},
        TrackCase{"an empty F7 packet gives its delta to the next event",
                  Bytes{0x10, 0xF7, 0x00, 0x05, 0x90, 0x3C, 0x40} + kEnd,
                  {"21 90 3c 40 00"}},
        TrackCase{"an empty F0 packet is the message's start alone",
                  Bytes{0x10, 0xF0, 0x00, 0x05, 0x90, 0x3C, 0x40} + kEnd,
                  {"16 f0 f0 00 00", "5 90 3c 40 00"}},
        TrackCase{"running status, two data bytes",
                  Bytes{0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40} + kEnd,
                  {"0 90 3c 40 00", "16 90 3e 40 00"}},
        TrackCase{"running status, one data byte",
                  Bytes{0x00, 0xC0, 0x05, 0x10, 0x07} + kEnd,
                  {"0 c0 05 00 00", "16 c0 07 00 00"}},
        TrackCase{"a data byte before any status gives status 0 with two data bytes",
                  Bytes{0x00, 0x3C, 0x40} + kEnd,
                  {"0 00 3c 40 00"}},
        TrackCase{"system common and real-time bytes become the running status",
                  Bytes{0x00, 0xF2, 0x01, 0x02, 0x00, 0xF8, 0x05, 0x06, 0x07} + kEnd,
                  {"0 f2 01 02 00", "0 f8 00 00 00", "5 f8 06 07 00"}},
        TrackCase{"the end of track's delta is dropped",
                  {0x00, 0x90, 0x3C, 0x40, 0x81, 0x48, 0xFF, 0x2F, 0x00},
                  {"0 90 3c 40 00"}},
        TrackCase{"a delta keeps its low 32 bits, however many bytes it takes",
                  Bytes{0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40, 0x81, 0x80, 0x80, 0x80,
                        0x80, 0x00, 0x80, 0x3C, 0x40} +
                      kEnd,
                  {"4294967295 90 3c 40 00", "0 80 3c 40 00"}},
        TrackCase{"nothing after the end of track is read",
                  Bytes{0x00, 0x90, 0x3C, 0x40} + kEnd + Bytes{0x00, 0x80, 0x3C, 0x40},
                  {"0 90 3c 40 00"}}));

// A track that runs into the end of the file keeps the events that lie wholly
// inside it and ends there.
INSTANTIATE_TEST_SUITE_P(
    EndOfFile, TrackData,
    testing::Values(
        TrackCase{"no end of track",
                  {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40},
                  {"0 90 3c 40 00", "16 80 3c 40 00"}},
        TrackCase{"cut inside a data byte",
                  {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C},
                  {"0 90 3c 40 00"}},
        TrackCase{"cut inside a delta", {0x00, 0x90, 0x3C, 0x40, 0x81}, {"0 90 3c 40 00"}},
        TrackCase{"cut after a delta", {0x00, 0x90, 0x3C, 0x40, 0x10}, {"0 90 3c 40 00"}},
        TrackCase{"cut inside a running-status event",
                  {0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E},
                  {"0 90 3c 40 00"}},
        TrackCase{"the bytes of a cut system-exclusive run are kept",
                  {0x00, 0xF0, 0x05, 0x43, 0x10},
                  {"0 f0 f0 00 00", "0 f0 43 00 00", "0 f0 10 00 00"}},
        TrackCase{"a meta event whose declared data runs past the end",
                  {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x7F, 0x61},
                  {"0 90 3c 40 00"}},
        TrackCase{"a meta length that would wrap the offset round",
                  {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x70, 0x00,
                   0x80, 0x3C, 0x40},
                  {"0 90 3c 40 00"}},
        TrackCase{"a tempo event whose three bytes run past the end",
                  {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1},
                  {"0 90 3c 40 00"}},
        TrackCase{"a tempo event whose declared data runs past the end",
                  {0x00, 0xFF, 0x51, 0x09, 0x07, 0xA1, 0x20},
                  {}},
        TrackCase{
            "cut inside a meta header", {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF}, {"0 90 3c 40 00"}}));

// The chunk is written by hand because Chunk would declare the true size, 12. Here the length says
// 4, which is just 00 90 3C 40, and the second event and the end of track lie beyond it.
TEST(TrackData, ChunkLengthDoesNotBoundATrack) {
    // The first chunk's length covers only its first note; without an end of
    // track it runs on through the next chunk's header bytes.
    Bytes bytes = Header(0, 1, 96) + Bytes{'M',  'T',  'r',  'k',  0,    0,    0,    4,
                                           0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40} +
                  kEnd;
    TempFile file(bytes);
    LoadedSong song(file.path());
    // The second text is the proof: its bytes, 10 80 3C 40, start right after the declared length,
    // and a reader that stopped there would return the first event alone.
    EXPECT_EQ(song.Events(0), (Texts{"0 90 3c 40 00", "16 80 3c 40 00"}));
}

} // namespace
