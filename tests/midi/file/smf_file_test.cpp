/*
 * Builds small and large MIDI files byte by byte, writes them to temporary files and checks what
 * the reader makes of them: which headers open, where a track's data begins and ends, how events
 * decode and how meta events are found. Some tests go through CSongFile and the CSongTrack objects
 * attached to it; others call the Smf functions directly to control the order of reads. An open
 * SmfFile keeps its place in a track between calls, so the order of calls is part of what those
 * tests check. Decoded events are compared as text: the delta in decimal, then four bytes in hex.
 */
#include "file_writing.h"
#include "list_output.h"
#include "loaded_song.h"
#include "midi/file/smf_file.h"
#include "smf_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using Texts = std::vector<std::string>;

// A note-on and an end of track, both at delta 0. The end of track is not handed out as an event,
// so the track decodes to the single text "0 90 3c 40 00".
const Bytes kNote = {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};

// Takes the header data as raw bytes, so a case can make it shorter or longer than the usual six.
Bytes HeaderWith(const Bytes& data) {
    return Chunk("MThd", data);
}

// One file and what opening it should give. The format and division are compared only when opens
// is true; for a refused file the track count must be 0, whatever its header says.
struct HeaderCase {
    const char* what;
    Bytes bytes;
    bool opens;
    // Wider than the 16 bits stored in the file, so the sign shows: FFFF is expected back as -1.
    int32_t format;
    int32_t tracks;
    // Unsigned, unlike the format, so a time-code division with its top bit set comes back as E728
    // and not as a negative number.
    uint16_t division;
};

// GoogleTest prints a failing parameter through this operator, so the message carries the
// description instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const HeaderCase& c) {
    return out << c.what;
}

class FileHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(FileHeader, OpensOrIsRefused) {
    const HeaderCase& c = GetParam();
    TempFile file(c.bytes);
    CSongFile song;
    // An assertion, because the checks below choose what they expect by c.opens and would mislead
    // after a wrong result.
    ASSERT_EQ(song.Open(file.path(), 'r', 1), c.opens);
    // Checked for refused files as well: a failed open must not leave behind a count taken from
    // the header.
    EXPECT_EQ(song.GetTrackCount(), c.opens ? c.tracks : 0);
    if (!c.opens) return;
    EXPECT_EQ(song.GetFormat(), c.format);
    EXPECT_EQ(song.GetDivision(), c.division);
}

// The numbers are big-endian: 01 E0 is 480 and 00 60 is 96. The track count is bounded from both
// sides. 7FFF is accepted and then cut to the one chunk found, while 8001, with its top bit set,
// is refused, as are a count of 0 and a positive count with no track chunk at all.
INSTANTIATE_TEST_SUITE_P(
    Files, FileHeader,
    testing::Values(
        HeaderCase{"format 1, 2 tracks, division 480",
                   HeaderWith({0x00, 0x01, 0x00, 0x02, 0x01, 0xE0}) + Chunk("MTrk", kNote) +
                       Chunk("MTrk", kNote),
                   true, 1, 2, 480},
        HeaderCase{"a longer header's extra bytes are ignored",
                   HeaderWith({0x00, 0x00, 0x00, 0x01, 0x00, 0x60, 1, 2, 3, 4}) +
                       Chunk("MTrk", kNote),
                   true, 0, 1, 96},
        HeaderCase{"format 2 reads as 1", Smf({kNote, kNote, kNote}, 2), true, 1, 3, 480},
        HeaderCase{"format FFFF is kept as it is", Smf({kNote}, 0xFFFF), true, -1, 1, 480},
        HeaderCase{"a time-code division is handed on unchanged", Smf({kNote}, 0, 0xE728), true, 0,
                   1, 0xE728},
        HeaderCase{"a chunk of another kind before the tracks is passed over",
                   Header(1, 1, 96) + Chunk("XFIH", {1, 2, 3}) + Chunk("MTrk", kNote), true, 1, 1,
                   96},
        HeaderCase{"only the declared tracks are read",
                   Header(1, 2, 96) + Chunk("MTrk", kNote) + Chunk("MTrk", kNote) +
                       Chunk("MTrk", kNote),
                   true, 1, 2, 96},
        HeaderCase{"more declared tracks than chunks: the chunks found",
                   Header(1, 3, 96) + Chunk("MTrk", kNote), true, 1, 1, 96},
        HeaderCase{"32767 declared tracks in a tiny file",
                   Header(1, 0x7FFF, 96) + Chunk("MTrk", kNote), true, 1, 1, 96},
        HeaderCase{"declared tracks but no track chunk", Header(1, 2, 96), false, 0, 0, 0},
        HeaderCase{"no tracks", Header(0, 0, 96) + Chunk("MTrk", kNote), false, 0, 0, 0},
        HeaderCase{"a track count with its top bit set",
                   Header(1, 0x8001, 96) + Chunk("MTrk", kNote), false, 0, 0, 0},
        HeaderCase{"wrapped in RIFF", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0} + Smf({kNote}), false,
                   0, 0, 0},
        HeaderCase{"ends inside the header data", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0},
                   false, 0, 0, 0},
        HeaderCase{"a header length past the end of the file",
                   Bytes{'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 1, 0, 96} +
                       Chunk("MTrk", kNote),
                   false, 0, 0, 0},
        HeaderCase{"header data shorter than six bytes",
                   HeaderWith({0x00, 0x01, 0x00, 0x01}) + Chunk("MTrk", kNote), false, 0, 0, 0},
        HeaderCase{"an empty header", HeaderWith({}) + Chunk("MTrk", kNote), false, 0, 0, 0},
        HeaderCase{"an empty file", {}, false, 0, 0, 0}));

TEST(FileHeader, MissingFileIsRefused) {
    CSongFile song;
    EXPECT_FALSE(song.Open("/nonexistent/varnel.mid", 'r', 1));
    // After a failed open the object must look closed, not half open.
    EXPECT_FALSE(song.IsOpen());
    EXPECT_EQ(song.GetTrackCount(), 0);
}

// The header declares three tracks and the file holds two. If the third were counted, it would
// have no data of its own, and reading it could give the second track's note again.
TEST(TrackChunks, MissingTrackDoesNotRereadThePreviousOne) {
    TempFile file(Header(1, 3, 96) + Chunk("MTrk", kNote) + Chunk("MTrk", kNote));
    LoadedSong song(file.path());
    ASSERT_EQ(song.tracks.size(), 2u);
    EXPECT_EQ(song.Events(0), Texts{"0 90 3c 40 00"});
    EXPECT_EQ(song.Events(1), Texts{"0 90 3c 40 00"});
}

// Tracks 0 and 1, each one note; track 0 says "xxMTrkxx" first.
const Bytes kTagInText = {0x00, 0xFF, 0x01, 0x08, 'x',  'x',  'M',  'T',  'r',  'k',  'x',
                          'x',  0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
// Channel 1 and key 40 differ from kNote and kTagInText, so a track read from the wrong chunk
// shows up in the compared text.
const Bytes kOtherNote = {0x00, 0x91, 0x40, 0x40, 0x00, 0xFF, 0x2F, 0x00};

// The outer list has one entry for each track the reader should find, which can be fewer than the
// header declares. Each entry holds that track's events in file order.
struct ChunkCase {
    const char* what;
    Bytes bytes;
    std::vector<Texts> tracks;
};

std::ostream& operator<<(std::ostream& out, const ChunkCase& c) {
    return out << c.what;
}

// Used for right and for wrong chunk lengths. In the last wrong-length case track 0 decodes the
// next chunk's header as notes under status 90: "MTr" gives delta 77 with data 54 72, "k" and two
// length bytes give delta 107 with data 00 00, and later the bytes 91 40 read as a delta of 17 x
// 128 + 64 = 2240.
class TrackChunkLayout : public testing::TestWithParam<ChunkCase> {};

TEST_P(TrackChunkLayout, ReadsEachTrackFromItsChunk) {
    const ChunkCase& c = GetParam();
    TempFile file(c.bytes);
    LoadedSong song(file.path());
    ASSERT_TRUE(song.opened);
    // Must hold before the loop, which uses the expected count to index the tracks that were
    // loaded.
    ASSERT_EQ(song.tracks.size(), c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); ++i) EXPECT_EQ(song.Events(i), c.tracks[i]) << i;
}

// The chunk lengths are right here, so stepping by them finds the tracks even when "MTrk" stands
// inside other data or an event is cut short. In the system-exclusive case the packet declares
// three bytes and its chunk holds one: the track gives the F0 and the 7E, and the next track
// starts where it should.
INSTANTIATE_TEST_SUITE_P(
    Lengths, TrackChunkLayout,
    testing::Values(
        ChunkCase{"the track tag inside an event is the event's",
                  Smf({kTagInText, kOtherNote}),
                  {{"0 90 3c 40 00"}, {"0 91 40 40 00"}}},
        ChunkCase{"nor is it a track the header declares and the file lacks",
                  Header(1, 2, 96) + Chunk("MTrk", kTagInText),
                  {{"0 90 3c 40 00"}}},
        ChunkCase{"other chunks are skipped by their lengths, the track tag inside them too",
                  Header(1, 2, 96) + Chunk("XFIH", {'M', 'T', 'r', 'k', 0, 0, 0, 0}) +
                      Chunk("MTrk", kNote) + Chunk("XFKM", {'M', 'T', 'r', 'k', 0, 0, 0, 1, 0}) +
                      Chunk("MTrk", kOtherNote) + Chunk("XFIH", {}),
                  {{"0 90 3c 40 00"}, {"0 91 40 40 00"}}},
        ChunkCase{"a track without an end of track ends with its chunk",
                  Smf({{0x00, 0x90, 0x3C, 0x40}, kOtherNote}),
                  {{"0 90 3c 40 00"}, {"0 91 40 40 00"}}},
        ChunkCase{"a meta event whose data runs past its chunk ends the track",
                  Smf({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x05, 'a'}, kOtherNote}),
                  {{"0 90 3c 40 00"}, {"0 91 40 40 00"}}},
        ChunkCase{"a system-exclusive packet is cut at its chunk's end",
                  Smf({{0x00, 0xF0, 0x03, 0x7E}, kOtherNote}),
                  {{"0 f0 f0 00 00", "0 f0 7e 00 00"}, {"0 91 40 40 00"}}}));

// Where a declared length leads to no chunk, the next track is searched for
// from the data on, and the track reads on past its chunk as far as its end
// of track or the file's end.
INSTANTIATE_TEST_SUITE_P(
    WrongLengths, TrackChunkLayout,
    testing::Values(
        ChunkCase{"too short",
                  Header(1, 2, 96) + ChunkDeclaring("MTrk", 2, kNote) + Chunk("MTrk", kOtherNote),
                  {{"0 90 3c 40 00"}, {"0 91 40 40 00"}}},
        ChunkCase{"too long",
                  Header(1, 2, 96) + ChunkDeclaring("MTrk", 99, kNote) +
                      Chunk("MTrk", kOtherNote),
                  {{"0 90 3c 40 00"}, {"0 91 40 40 00"}}},
        ChunkCase{"past the end of the file",
                  Header(1, 2, 96) + Chunk("MTrk", kNote) +
                      ChunkDeclaring("MTrk", 999, kOtherNote),
                  {{"0 90 3c 40 00"}, {"0 91 40 40 00"}}},
        ChunkCase{"the header's, with the track tag in the first track's text",
                  ChunkDeclaring("MThd", 7, {0, 1, 0, 2, 0, 96}) + Chunk("MTrk", kTagInText) +
                      Chunk("MTrk", kOtherNote),
                  {{"0 90 3c 40 00"}, {"0 91 40 40 00"}}},
        ChunkCase{"a track that runs into the next chunk's header",
                  Header(1, 2, 96) +
                      ChunkDeclaring("MTrk", 1, {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40}) +
                      Chunk("MTrk", kOtherNote),
                  {{"0 90 3c 40 00", "0 90 3e 40 00", "77 90 54 72 00", "107 90 00 00 00",
                    "0 90 08 00 00", "2240 90 40 00 00"},
                   {"0 91 40 40 00"}}}));

// The first note carries its status at delta 0; the others follow under running status at delta 1,
// so note i lies at time i and the last at count - 1. The data takes 3 x count + 5 bytes. A count
// of 0 still gives one note.
Bytes Notes(uint32_t count) {
    Bytes track = {0x00, 0x90, 0x3C, 0x40};
    for (uint32_t i = 1; i < count; ++i) {
        track.push_back(0x01);
        track.push_back(0x3C);
        track.push_back(0x40);
    }
    return track + Bytes{0x00, 0xFF, 0x2F, 0x00};
}

// The room grows in powers of two. 8192 notes fill a step exactly, so the array has already
// doubled to 16384 when the next read finds the end. 20000 notes pass both 8192 and 16384 and end
// in room for 32768.
TEST(ReadTrack, ArrayDoublesWhileStepsComeBackFull) {
    struct Case {
        uint32_t events;
        uint32_t capacity;
    };
    for (const Case c : {Case{8192, 16384}, Case{20000, 32768}}) {
        TempFile file(Smf({Notes(c.events)}));
        CSongFile song;
        ASSERT_TRUE(song.Open(file.path(), 'r', 1));
        CSongTrack track; // a song track's first room, not the loader's
        song.AddTrack(&track);
        ASSERT_TRUE(song.ReadAll());
        EXPECT_EQ(track.GetCount(), c.events);
        EXPECT_EQ(track.GetCapacity(), c.capacity) << c.events << " events";
        // Event times count from the start of the track: with deltas of 1 after the first note,
        // the last of 8192 notes lies at 8191.
        EXPECT_EQ(track.GetEventTime(c.events - 1), c.events - 1);
    }
}

// A file of more than a megabyte is read through the file service in
// blocks, not whole at open.
TEST(ReadTrack, AFileTooLargeToBeReadWholeReadsTheSame) {
    // The name stands at delta 0 before the notes, so it moves neither their times nor their
    // count.
    const Bytes named = Bytes{0x00, 0xFF, 0x03, 0x04, 'B', 'a', 's', 's'} + Notes(200000);
    TempFile file(Smf({Notes(200000), named, Notes(3)}));
    // Guards the point of the test. Two tracks of 200000 notes take about 600000 bytes each,
    // together more than the 1048576 compared with here; a smaller file would not go through the
    // block reads.
    ASSERT_GT(FileBytes(file.path()).size(), size_t(1) << 20);
    LoadedSong song(file.path());
    ASSERT_EQ(song.tracks.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(song.tracks[i]->GetCount(), 200000u);
        EXPECT_EQ(song.tracks[i]->GetEventTime(199999), 199999u);
    }
    // Only the second track holds a name event, so a name on the first would have come from
    // another track's data.
    EXPECT_EQ(song.tracks[0]->GetName(), nullptr);
    EXPECT_STREQ(song.tracks[1]->GetName(), "Bass");
    EXPECT_EQ(song.Events(2), (Texts{"0 90 3c 40 00", "1 90 3c 40 00", "1 90 3c 40 00"}));
}

// Every kind of event, with deltas of one to four bytes and running status
// on either side of the others, 43 bytes in all: repeated, it lies across the
// ends of the 8192-byte blocks of a large file at every offset.
const Bytes kMixedEvents = {
    0x00, 0x90, 0x3C, 0x40,                   // note on
    0x81, 0x00, 0x3E, 0x41,                   // running status, a delta of two bytes
    0x82, 0x80, 0x00, 0x80, 0x3C, 0x00,       // three bytes, a new status
    0x81, 0x80, 0x80, 0x00, 0x3E, 0x00,       // four bytes, running status
    0x00, 0xC1, 0x05, 0x10, 0x06,             // one data byte, then running status
    0x00, 0xFF, 0x01, 0x02, 0x61, 0x62,       // a text, left out
    0x05, 0xE0, 0x00, 0x40,                   // a bend after it
    0x00, 0xF0, 0x02, 0x7E, 0xF7,             // system exclusive
    0x03, 0x40, 0x01,                         // running status after it
};
// What one repeat decodes to, eleven events. The delta 82 80 00 is 2 x 16384 = 32768 and 81 80 80
// 00 is 128 x 128 x 128 = 2097152. The system-exclusive packet becomes one event for the F0 and
// one for each data byte, all with status F0. The bend after it still takes the earlier E0 as its
// running status.
const Texts kMixedTexts = {"0 90 3c 40 00",       "128 90 3e 41 00", "32768 80 3c 00 00",
                           "2097152 80 3e 00 00", "0 c1 05 00 00",   "16 c1 06 00 00",
                           "5 e0 00 40 00",       "0 f0 f0 00 00",   "0 f0 7e 00 00",
                           "0 f0 f7 00 00",       "3 e0 40 01 00"};

TEST(ReadTrack, EventsDecodeTheSameWhereverTheyLieInTheFile) {
    // Three repeats make a file of under 200 bytes; 30000 make 1290000 bytes of track, enough to
    // be read in blocks. Both must decode to the same texts.
    for (const int repeats : {3, 30000}) {
        Bytes track;
        Texts expected;
        for (int i = 0; i < repeats; ++i) {
            track.insert(track.end(), kMixedEvents.begin(), kMixedEvents.end());
            // Can be appended unchanged because each repeat begins with a status of its own and
            // owes nothing to the running status left by the one before.
            expected.insert(expected.end(), kMixedTexts.begin(), kMixedTexts.end());
        }
        TempFile file(Smf({track + Bytes{0x00, 0xFF, 0x2F, 0x00}}));
        LoadedSong song(file.path());
        ASSERT_TRUE(song.opened) << repeats;
        EXPECT_TRUE(song.Events(0) == expected) << repeats << " repeats";
    }
}

// A track read to its end gives 0 events on a further call instead of starting over, until
// SmfRewind puts it back at its start. Track 1, which the file does not have, gives 0 as well.
TEST(ReadTrack, AnEndedTrackReadsNothingMore) {
    TempFile file(Smf({Notes(3)}));
    int16_t format = 0;
    int16_t tracks = 0;
    SmfFile* smf = SmfOpen(file.path(), &format, 'r', &tracks);
    ASSERT_NE(smf, nullptr);
    std::vector<MidiEvent> events(8192);
    EXPECT_EQ(SmfReadEvents(smf, 0, events.data(), 8192), 3u);
    EXPECT_EQ(SmfReadEvents(smf, 0, events.data(), 8192), 0u);
    EXPECT_EQ(SmfReadEvents(smf, 1, events.data(), 8192), 0u);
    EXPECT_EQ(SmfRewind(smf), 1);
    EXPECT_EQ(SmfReadEvents(smf, 0, events.data(), 8192), 3u);
    EXPECT_TRUE(SmfClose(smf));
}

// Reads from where the track stands, not from its start, so a caller who wants the whole track
// must not have read from it since the open or the last rewind. A single call is made, which
// limits the result to 65536 events.
std::vector<std::string> ReadAllOf(SmfFile* smf, int track) {
    std::vector<MidiEvent> events(65536);
    const uint32_t n = SmfReadEvents(smf, track, events.data(), uint32_t(events.size()));
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < n; ++i) texts.push_back(EventText(events[i]));
    return texts;
}

TEST(Rewind, TracksReadInAnyOrderAndAfterARewindGiveTheSameEvents) {
    // Tracks longer than one read buffer, read in pieces, interleaved, then
    // again after rewinds taken in the middle.
    TempFile file(Smf({Notes(5000), Notes(7000), Notes(3)}));
    int16_t format = 0;
    int16_t tracks = 0;
    SmfFile* smf = SmfOpen(file.path(), &format, 'r', &tracks);
    ASSERT_NE(smf, nullptr);
    const auto whole0 = ReadAllOf(smf, 0);
    const auto whole1 = ReadAllOf(smf, 1);
    ASSERT_EQ(whole0.size(), 5000u);
    ASSERT_EQ(whole1.size(), 7000u);

    MidiEvent some[100];
    // Both tracks were read to their ends above, so the 100 events from each show that the rewind
    // reset them. The next rewind then comes while both stand in the middle, and the full reads
    // after it must equal the first ones.
    EXPECT_EQ(SmfRewind(smf), 1);
    EXPECT_EQ(SmfReadEvents(smf, 1, some, 100), 100u);
    EXPECT_EQ(SmfReadEvents(smf, 0, some, 100), 100u);
    EXPECT_EQ(SmfRewind(smf), 1);
    EXPECT_EQ(SmfReadEvents(smf, 2, some, 100), 3u);
    EXPECT_EQ(ReadAllOf(smf, 1), whole1);
    EXPECT_EQ(ReadAllOf(smf, 0), whole0);
    EXPECT_TRUE(SmfClose(smf));
}

TEST(Rewind, ATrackReadBeforeARewindStartsAgainFromItsOwnFirstByte) {
    // Track 0 has no end of track and a length that leads to no chunk, so it
    // runs on into track 1's chunk header: under running status C0, its first
    // five events end exactly where track 1's data begins, so the shared
    // position stands on track 1's start. Track 1 is longer than a read buffer
    // and was read to its end before the rewind: its buffer still holds bytes
    // from far into the file.
    const Bytes track1 = Notes(5000);
    // Track 0 decodes as 00 C0 05, then 4D 54, 72 6B, 00 00 and 00 10, each pair a delta and one
    // data byte under C0. The last pair is the end of the declared length 00 00 00 10. That length
    // of 16 is also too short for track 1, which therefore reads on to its end of track.
    const Bytes bytes = Header(1, 3, 96) + ChunkDeclaring("MTrk", 4, {0x00, 0xC0, 0x05}) +
                        Bytes{'M', 'T', 'r', 'k', 0x00, 0x00, 0x00, 0x10} + track1 +
                        Chunk("MTrk", Notes(3));
    TempFile file(bytes);
    int16_t format = 0;
    int16_t tracks = 0;
    SmfFile* smf = SmfOpen(file.path(), &format, 'r', &tracks);
    ASSERT_NE(smf, nullptr);
    const auto whole1 = ReadAllOf(smf, 1);
    ASSERT_EQ(whole1.size(), 5000u);

    EXPECT_EQ(SmfRewind(smf), 1);
    MidiEvent some[5];
    // Exactly five: a sixth event would take bytes from track 1's data and move the position off
    // its start.
    ASSERT_EQ(SmfReadEvents(smf, 0, some, 5), 5u);
    EXPECT_EQ(EventText(some[4]), "0 c0 10 00 00");
    EXPECT_EQ(ReadAllOf(smf, 1), whole1);
    EXPECT_TRUE(SmfClose(smf));
}

TEST(Rewind, RunningStatusSurvivesARewind) {
    // The second read starts with a data byte: it takes the status left over
    // from the first read.
    TempFile file(Smf({{0x00, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}}));
    LoadedSong song(file.path());
    // With no status seen yet, the first event carries 00 as its status.
    EXPECT_EQ(song.Events(0), (Texts{"0 00 3c 40 00", "0 90 3c 40 00"}));
    // Reads the same tracks again from the start and replaces their events: two are expected
    // afterwards, not four. The first now carries 90, the status that the end of track did not
    // cancel.
    ASSERT_TRUE(song.file.ReadAll());
    EXPECT_EQ(song.Events(0), (Texts{"0 90 3c 40 00", "0 90 3c 40 00"}));
}

// "Piano" at delta 0, a note-on, "xy" at delta 83 00 = 3 x 128 = 384, and a note-off 16 later.
const Bytes kTwoNames = {0x00, 0xFF, 0x03, 0x05, 'P',  'i',  'a',  'n',  'o', 0x00,
                         0x90, 0x3C, 0x40, 0x83, 0x00, 0xFF, 0x03, 0x02, 'x', 'y',
                         0x10, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};

// The search and the decoder keep separate places in a track. Finding the first name does not skip
// the note before the second, and running the search to its end leaves the note-off to be read.
TEST(FindMeta, FindsEachEventOfATypeInTurnAndAgainAfterARewind) {
    TempFile file(Smf({kTwoNames}));
    int16_t format = 0;
    int16_t tracks = 0;
    SmfFile* smf = SmfOpen(file.path(), &format, 'r', &tracks);
    ASSERT_NE(smf, nullptr);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    MidiEvent event{};

    ASSERT_EQ(SmfFindMeta(smf, 0, 3, &data, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "Piano");
    EXPECT_EQ(SmfReadEvents(smf, 0, &event, 1), 1u);
    EXPECT_EQ(EventText(event), "0 90 3c 40 00");
    ASSERT_EQ(SmfFindMeta(smf, 0, 3, &data, &length), 384);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "xy");
    EXPECT_EQ(SmfFindMeta(smf, 0, 3, &data, &length), -1);
    // A search that has reached the end stays there until the rewind instead of finding the first
    // name again.
    EXPECT_EQ(SmfFindMeta(smf, 0, 3, &data, &length), -1);
    EXPECT_EQ(SmfFindMeta(smf, 0, 128, &data, &length), -1);
    EXPECT_EQ(SmfReadEvents(smf, 0, &event, 1), 1u);
    // The second name gives no event, so its delta goes to the note-off: 384 + 16 = 400.
    EXPECT_EQ(EventText(event), "400 80 3c 40 00");

    EXPECT_EQ(SmfRewind(smf), 1);
    EXPECT_EQ(SmfFindMeta(smf, 0, 3, &data, &length), 0);
    EXPECT_EQ(length, 5u);
    EXPECT_TRUE(SmfClose(smf));
}

// Once the decoder has walked the track, its first name comes from what the
// decoder saw, and every later search goes on from there as if it had
// searched: the next name, other types from the start, and again after a
// rewind.
TEST(FindMeta, AfterTheTrackIsReadTheSearchesGoOnAsIfItHadSearched) {
    TempFile file(Smf({kTwoNames, kTwoNames}));
    int16_t format = 0;
    int16_t tracks = 0;
    SmfFile* smf = SmfOpen(file.path(), &format, 'r', &tracks);
    ASSERT_NE(smf, nullptr);
    MidiEvent events[8];
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // Captures by reference, so each call reads the data and length of the latest search.
    const auto name = [&] { return std::string(reinterpret_cast<const char*>(data), length); };
    for (int pass = 0; pass < 2; ++pass) {
        // Room for eight events where the track has two, so the call runs on to the end of the
        // track and passes both names.
        for (int track = 0; track < 2; ++track) ASSERT_EQ(SmfReadEvents(smf, track, events, 8), 2u);
        ASSERT_EQ(SmfFindMeta(smf, 0, 3, &data, &length), 0) << pass;
        EXPECT_EQ(name(), "Piano");
        ASSERT_EQ(SmfFindMeta(smf, 0, 3, &data, &length), 384) << pass;
        EXPECT_EQ(name(), "xy");
        EXPECT_EQ(SmfFindMeta(smf, 0, 3, &data, &length), -1);
        // A search of another type between the two: the search's tables then
        // keep the name's place.
        ASSERT_EQ(SmfFindMeta(smf, 1, 3, &data, &length), 0) << pass;
        EXPECT_EQ(name(), "Piano");
        EXPECT_EQ(SmfFindMeta(smf, 1, 1, &data, &length), -1);
        ASSERT_EQ(SmfFindMeta(smf, 1, 3, &data, &length), 384) << pass;
        EXPECT_EQ(name(), "xy");
        EXPECT_EQ(SmfRewind(smf), 1);
    }
    EXPECT_TRUE(SmfClose(smf));
}

// Loading has already taken "Piano" as the track's name, so this search goes on from there and
// finds "xy". The length does not count the added zero, which stands at data[2].
TEST(FindMeta, SongFileHandsOutACopyWithAZeroAfterIt) {
    TempFile file(Smf({kTwoNames}));
    LoadedSong song(file.path());
    ASSERT_STREQ(song.tracks[0]->GetName(), "Piano");
    std::unique_ptr<uint8_t[]> data;
    uint32_t length = 99;
    ASSERT_EQ(song.file.FindMeta(song.tracks[0].get(), 3, data, length), 384);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(data[2], 0);
    // Never added to the song: the search must fail and set the length back to 0 rather than leave
    // the 2 from before.
    CSongTrack stranger;
    EXPECT_EQ(song.file.FindMeta(&stranger, 3, data, length), -1);
    EXPECT_EQ(length, 0u);
}

TEST(FindMeta, NamesThatAreMissingEmptyOrCutOff) {
    struct Case {
        const char* what;
        Bytes track;
        const char* name; // none when null
    };
    // A missing name is null and an empty one is "", and the two must stay apart. The search has
    // to step over whole events to get these right: bytes inside a packet are not a name, and the
    // end of track stops it. The length 8F FF FF 7F is 33554431 with a single byte behind it, so
    // that name is dropped rather than cut.
    const Case cases[] = {
        {"no name", Notes(1), nullptr},
        {"an empty name", Bytes{0x00, 0xFF, 0x03, 0x00} + Notes(1), ""},
        {"a name after a system-exclusive packet and running status",
         Bytes{0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xC0, 0x05, 0x00, 0x06, 0x00, 0xFF, 0x03, 0x01,
               'a'} +
             Notes(1),
         "a"},
        {"a name after a packet that holds a name event's bytes",
         Bytes{0x00, 0xF0, 0x05, 0xFF, 0x03, 0x01, 'x', 0xF7, 0x00, 0xFF, 0x03, 0x01, 'a'} +
             Notes(1),
         "a"},
        {"a name whose declared length runs past the end",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x03, 0x8F, 0xFF, 0xFF, 0x7F, 'a'},
         nullptr},
        {"a name after the end of track", Notes(1) + Bytes{0x00, 0xFF, 0x03, 0x01, 'a'}, nullptr},
        {"a track without an end of track or a name", {0x00, 0x90, 0x3C, 0x40}, nullptr},
    };
    for (const Case& c : cases) {
        TempFile file(Smf({c.track}));
        LoadedSong song(file.path());
        const char* name = song.tracks[0]->GetName();
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.what;
        else
            EXPECT_STREQ(name, c.name) << c.what;
    }
}

// A sparse file of 4 GiB - 2 bytes, the largest the reader opens (at 4 GiB - 1
// the size reads as the size query's failure), whose only track runs through
// it in text events of 256 MB and ends with a note-on status at the very last
// byte: the name search then stands at the end of the file and skips the
// note's two data bytes, which must not wrap round to the start of the file.
void WriteTrackToTheEndOfAHugeFile(const char* path) {
    // The missing data bytes would end at FFFFFFFE + 2 = 100000000 hex, which is 0 in 32 bits.
    constexpr uint64_t kSize = 0xFFFFFFFE;
    constexpr uint32_t kLongest = 0x0FFFFFFF; // four groups of seven bits
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(kSize)), 0);
    // The declared length leads to no chunk, so the track runs on to the end of the file.
    const Bytes header = Header(0, 1, 96) + Bytes{'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), ssize_t(header.size()));
    uint64_t at = header.size();
    const uint64_t last = kSize - 2; // the final delta and status
    while (at < last) {
        // The 7 is the size of the text event's own head: delta, FF, type and four length bytes.
        // Fifteen events have the longest length and the sixteenth takes what remains, 268435333
        // bytes, so the loop ends exactly at last. Only the heads are written; the text between
        // them stays a hole in the file.
        const uint64_t length = std::min<uint64_t>(kLongest, last - at - 7);
        const Bytes text = {0x00,
                            0xFF,
                            0x01,
                            uint8_t(0x80 | length >> 21),
                            uint8_t(0x80 | (length >> 14 & 0x7F)),
                            uint8_t(0x80 | (length >> 7 & 0x7F)),
                            uint8_t(length & 0x7F)};
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), off_t(at)), ssize_t(text.size()));
        at += text.size() + length;
    }
    ASSERT_EQ(at, last);
    const Bytes note = {0x00, 0x90};
    ASSERT_EQ(::pwrite(fd, note.data(), note.size(), off_t(at)), ssize_t(note.size()));
    ::close(fd);
}

TEST(HugeFileDeathTest, ASkipPastTheEndOfTheLargestFileEndsTheTrack) {
    // The child process runs the test again from its start in a fresh copy of the program instead
    // of going on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFile file({});
    WriteTrackToTheEndOfAHugeFile(file.path());
    EXPECT_EXIT(
        {
            ::alarm(20); // a search that wraps round never ends
            LoadedSong song(file.path());
            const bool named = song.tracks.size() == 1 && song.tracks[0]->GetName() == nullptr;
            std::exit(song.opened && named && song.tracks[0]->GetCount() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The division reaches an output only through the first attached track. With the output on the
// second track alone nothing arrives; once the first has it as well it arrives once, as the raw
// E728.
TEST(ReadAll, HandsTheDivisionToTheFirstTracksOutput) {
    TempFile file(Smf({kNote, kNote}, 1, 0xE728));
    CSongFile song;
    ASSERT_TRUE(song.Open(file.path(), 'r', 1));
    CSongTrack first;
    CSongTrack second;
    ListOutput output;
    song.AddTrack(&first);
    song.AddTrack(&second);
    second.SetOutput(&output);
    EXPECT_TRUE(song.ReadAll());
    EXPECT_TRUE(output.resolutions.empty());
    first.SetOutput(&output);
    EXPECT_TRUE(song.ReadAll());
    EXPECT_EQ(output.resolutions, std::vector<uint16_t>{0xE728});
    // The output is declared after the tracks and so destroyed before them; they must let go of it
    // first.
    first.ReleaseOutput(&output);
    second.ReleaseOutput(&output);
}

// ReadAll needs both an open file and an attached track, and each half of the test leaves one of
// them out.
TEST(ReadAll, RefusedWithNoFileOrNoTrack) {
    CSongFile song;
    CSongTrack track;
    song.AddTrack(&track);
    EXPECT_FALSE(song.ReadAll());
    EXPECT_FALSE(song.ReadTrack(&track));
    TempFile file(Smf({kNote}));
    CSongFile empty;
    ASSERT_TRUE(empty.Open(file.path(), 'r', 1));
    EXPECT_FALSE(empty.ReadAll());
}

// ReadTrack reports whether the track got events, so it is false both for a track with only an end
// of track and for one past the file's last. ReadAll still succeeds with the same two tracks.
TEST(ReadTrack, FalseForATrackBeyondTheFileOrWithNoEvents) {
    TempFile file(Smf({{0x00, 0xFF, 0x2F, 0x00}}));
    CSongFile song;
    ASSERT_TRUE(song.Open(file.path(), 'r', 1));
    CSongTrack first;
    CSongTrack extra;
    song.AddTrack(&first);
    song.AddTrack(&extra);
    EXPECT_FALSE(song.ReadTrack(&first));
    EXPECT_FALSE(song.ReadTrack(&extra));
    EXPECT_TRUE(song.ReadAll());
}

// Closing detaches the tracks without emptying them: the file pointer and the counts are reset,
// while the events and the name stay usable after the file is gone.
TEST(Close, ReleasesTracksWhichKeepTheirEventsAndNames) {
    TempFile file(Smf({kTwoNames}));
    CSongFile song;
    ASSERT_TRUE(song.Open(file.path(), 'r', 1));
    CSongTrack track;
    song.AddTrack(&track);
    ASSERT_TRUE(song.ReadAll());
    EXPECT_TRUE(song.Close());
    EXPECT_EQ(track.GetFile(), nullptr);
    EXPECT_EQ(song.GetAttachedCount(), 0);
    EXPECT_EQ(song.GetTrackCount(), 0);
    EXPECT_EQ(track.GetCount(), 2u);
    EXPECT_STREQ(track.GetName(), "Piano");
}

} // namespace
