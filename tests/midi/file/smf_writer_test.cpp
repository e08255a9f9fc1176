/*
 * Writes events and meta events to a temporary file and compares the closed file, byte for byte,
 * with one built by hand. Most rules are rows of a table: a row lists calls of SmfWriteEvents in
 * order, and the shared test opens a file, makes the calls, closes it and compares. The tests
 * after it cover meta events, refused track numbers and failures. The writer keeps state between
 * calls, such as the running status, an open system-exclusive run and deltas waiting for the next
 * event, so the order of calls shapes the bytes.
 */
#include "midi/file/smf_file.h"
#include "midi/file/smf_writer.h"
#include "tests/midi/file/file_writing.h"
#include "tests/midi/file/smf_bytes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One call of SmfWriteEvents. Events of the same track in two entries with another track between
// them go into two chunks.
struct TrackWrite {
    int track;
    std::vector<MidiEvent> events;
};

// The format is the one asked for at open; the header in expected can differ, as two tracks turn
// format 0 into 1. The name becomes part of a test name, so it must be unique and free of spaces
// and punctuation.
struct WriteCase {
    const char* name;
    int16_t format;
    std::vector<TrackWrite> writes;
    Bytes expected;
};

// GoogleTest finds this by the argument's type and prints the case's name when a comparison fails.
void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

// A track chunk's data: the events, then the end of track.
Bytes Track(Bytes events) {
    // The end of track has delta 0 here. A case whose last event is left out must spell its ending
    // out instead, because the waiting delta goes there, as in 07 FF 2F 00.
    return events + Bytes{0x00, 0xFF, 0x2F, 0x00};
}

const MidiEvent kNoteOn = Event(0, 0x90, 0x3C, 0x40);
// A note-on with velocity 0, so it shares the status 90 with kNoteOn and can follow it as just 60
// 3C 00, where 60 is the delta 96.
const MidiEvent kNoteOff = Event(96, 0x90, 0x3C, 0x00);

// Two rules explain most of the expected bytes. Deltas of events that write nothing are added to
// the next one written: 3 + 4 + 5 gives 0C, and in a run with deltas 1, 2 and 3 before a note at
// 4, the packet takes the 1 and the note 2 + 3 + 4 = 09. A run of F0 events becomes one packet
// whose length counts the bytes after the opening F0, with a closing F7 added if the run is cut
// off.
std::vector<WriteCase> WriteCases() {
    return {
        {"OneTrackFormatZero",
         0,
         {{0, {kNoteOn, kNoteOff}}},
         Smf({Track({0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00})}, 0)},
        {"TwoTracksMakeFormatOne",
         0,
         {{0, {kNoteOn}}, {1, {Event(5, 0xC1, 0x07)}}},
         Smf({Track({0x00, 0x90, 0x3C, 0x40}), Track({0x05, 0xC1, 0x07})})},
        // Readers cancel running status at meta and system-exclusive events.
        {"StatusAgainAfterTempo",
         1,
         {{0, {kNoteOn, Event(0, 0x00, 0x07, 0xA1, 0x20), Event(10, 0x90, 0x3E, 0x40)}}},
         Smf({Track({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x0A, 0x90,
                     0x3E, 0x40})})},
        {"SystemExclusiveRunIsOnePacket",
         1,
         {{0,
           {Event(96, 0xF0, 0xF0), Event(0, 0xF0, 0x43), Event(0, 0xF0, 0x10),
            Event(0, 0xF0, 0xF7)}}},
         Smf({Track({0x60, 0xF0, 0x03, 0x43, 0x10, 0xF7})})},
        {"StatusAgainAfterSystemExclusive",
         1,
         {{0, {kNoteOn, Event(0, 0xF0, 0xF0), Event(0, 0xF0, 0xF7), Event(1, 0x90, 0x3E, 0x40)}}},
         Smf({Track({0x00, 0x90, 0x3C, 0x40, 0x00, 0xF0, 0x01, 0xF7, 0x01, 0x90, 0x3E, 0x40})})},
        // An event left out gives its delta to the next event written.
        {"UserEventLeftOutItsDeltaKept",
         1,
         {{0, {Event(10, 0x05, 1, 2, 3), Event(5, 0x90, 0x3C, 0x40)}}},
         Smf({Track({0x0F, 0x90, 0x3C, 0x40})})},
        {"TrackWrittenAgainGetsAnotherChunk",
         1,
         {{0, {kNoteOn}}, {1, {kNoteOn}}, {0, {kNoteOff}}},
         Smf({Track({0x00, 0x90, 0x3C, 0x40}), Track({0x00, 0x90, 0x3C, 0x40}),
              Track({0x60, 0x90, 0x3C, 0x00})})},
        {"OpenAndCloseLeavesTheHeaderAlone", 0, {}, Header(0, 0, 480)},
        {"OneAndTwoDataBytesByStatus",
         1,
         {{0,
           {Event(0, 0xC0, 0x05, 0x77), Event(0, 0xC0, 0x06, 0x77), Event(0, 0xE0, 0x00, 0x40),
            Event(0, 0xF2, 0x01, 0x02), Event(0, 0xF3, 0x04)}}},
         Smf({Track({0x00, 0xC0, 0x05, 0x00, 0x06, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xF2, 0x01, 0x02,
                     0x00, 0xF3, 0x04})})},
        // A reader takes F8 as its running status; the note after it brings its own.
        {"RealTimeByteEndsRunningStatus",
         1,
         {{0, {kNoteOn, Event(0, 0xF8), Event(0, 0xF8), Event(0, 0x90, 0x3E, 0x40)}}},
         Smf({Track({0x00, 0x90, 0x3C, 0x40, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0x90, 0x3E, 0x40})})},
        {"MessagesWithoutDataKeepTheirStatus",
         1,
         {{0, {Event(0, 0xF6), Event(0, 0xF6), Event(0, 0xF1, 0x05), Event(0, 0xF1, 0x06)}}},
         Smf({Track({0x00, 0xF6, 0x00, 0xF6, 0x00, 0xF1, 0x05, 0x00, 0x06})})},
        {"SystemResetAndBareF7LeftOutTheirDeltasKept",
         1,
         {{0, {Event(3, 0xFF), Event(4, 0xF7), Event(5, 0x90, 0x3C, 0x40)}}},
         Smf({Track({0x0C, 0x90, 0x3C, 0x40})})},
        {"DeltasInsideARunGoOnToTheNextEvent",
         1,
         {{0,
           {Event(1, 0xF0, 0xF0), Event(2, 0xF0, 0x43), Event(3, 0xF0, 0xF7),
            Event(4, 0x90, 0x3C, 0x40)}}},
         Smf({Track({0x01, 0xF0, 0x02, 0x43, 0xF7, 0x09, 0x90, 0x3C, 0x40})})},
        {"LeftOutAtTheEndGoesToTheEndOfTrack",
         1,
         {{0, {kNoteOn, Event(7, 0x05)}}},
         Smf({Bytes{0x00, 0x90, 0x3C, 0x40, 0x07, 0xFF, 0x2F, 0x00}})},
        {"RunOpenAtChunkEndIsClosed",
         1,
         {{0, {Event(2, 0xF0, 0xF0), Event(0, 0xF0, 0x43)}}, {1, {kNoteOn}}},
         Smf({Track({0x02, 0xF0, 0x02, 0x43, 0xF7}), Track({0x00, 0x90, 0x3C, 0x40})})},
        {"RunOpenAtCloseIsClosed",
         1,
         {{0, {Event(2, 0xF0, 0xF0), Event(0, 0xF0, 0x43), Event(0, 0xF0, 0x10)}}},
         Smf({Track({0x02, 0xF0, 0x03, 0x43, 0x10, 0xF7})})},
        {"EventInsideRunClosesIt",
         1,
         {{0, {Event(0, 0xF0, 0xF0), Event(0, 0xF0, 0x7E), Event(7, 0x90, 0x3C, 0x40)}}},
         Smf({Track({0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x07, 0x90, 0x3C, 0x40})})},
        {"RunWithoutItsF0IsAnEscapePacket",
         1,
         {{0, {Event(9, 0xF0, 0x43), Event(0, 0xF0, 0x12), Event(0, 0xF0, 0xF7)}}},
         Smf({Track({0x09, 0xF7, 0x03, 0x43, 0x12, 0xF7})})},
        {"ClosingByteWithoutRunLeftOut",
         1,
         {{0, {Event(2, 0xF0, 0xF7), Event(1, 0x90, 0x3C, 0x40)}}},
         Smf({Track({0x03, 0x90, 0x3C, 0x40})})},
        {"DeltasOfEveryLength",
         1,
         {{0,
           {Event(0x7F, 0x90, 1, 1), Event(0x80, 0x90, 2, 2), Event(0x3FFF, 0x90, 3, 3),
            Event(0x4000, 0x90, 4, 4), Event(0x0FFFFFFF, 0x90, 5, 5)}}},
         Smf({Track({0x7F, 0x90, 1,    1, 0x81, 0x00, 2,    2,    0xFF, 0x7F, 3, 3,
                     0x81, 0x80, 0x00, 4, 4,    0xFF, 0xFF, 0xFF, 0x7F, 5,    5})})},
        // 0x10000000 = 0x0FFFFFFF carried by an empty text event, then 1.
        {"DeltaPastFourBytesCarriedByEmptyText",
         1,
         {{0, {kNoteOn, Event(0x10000000, 0x90, 0x3C, 0x00)}}},
         Smf({Track({0x00, 0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00, 0x01, 0x90,
                     0x3C, 0x00})})},
    };
}

class SmfWriteBytes : public testing::TestWithParam<WriteCase> {};

// SmfWriteEvents returns the number of events it was given, even where some of them are left out
// of the file. The bytes are compared only after SmfClose, which still has to close an open run.
TEST_P(SmfWriteBytes, WritesExactly) {
    const WriteCase& c = GetParam();
    TempFile out({});
    SmfFile* file = OpenForWriting(out.path(), c.format);
    ASSERT_NE(file, nullptr);
    for (const TrackWrite& w : c.writes)
        EXPECT_EQ(SmfWriteEvents(file, w.track, w.events.data(), uint32_t(w.events.size())),
                  w.events.size());
    ASSERT_TRUE(SmfClose(file));
    EXPECT_EQ(FileBytes(out.path()), c.expected);
}

// Names each test after its case rather than by its index, so a single case can be picked out with
// a filter.
INSTANTIATE_TEST_SUITE_P(Cases, SmfWriteBytes, testing::ValuesIn(WriteCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Text types are measured up to the terminating zero, so "Piano" gives 5; the others have a fixed
// length that does not depend on the data. Types with neither give kSmfUnknownMetaLength, which
// SmfWriteMeta must not take for a length.
TEST(SmfWriteMeta, DataLengthByType) {
    const uint8_t text[] = "Piano";
    constexpr uint32_t kUnknown = kSmfUnknownMetaLength;
    const struct {
        uint8_t type;
        uint32_t length;
    } cases[] = {{0x00, 2},        {0x01, 5},        {0x03, 5},        {0x07, 5},
                 {0x08, 5},        {0x09, 5},        {0x0F, 5},        {0x7F, 5},
                 {0x20, 1},        {0x21, 1},        {0x51, 3},        {0x54, 5},
                 {0x58, 4},        {0x59, 2},        {0x2F, 0},        {0x10, kUnknown},
                 {0x4B, kUnknown}, {0x60, kUnknown}, {0x80, kUnknown}, {0xFF, kUnknown}};
    for (const auto& c : cases)
        EXPECT_EQ(SmfMetaDataLength(c.type, text), c.length) << "type " << int(c.type);
}

// The last argument is the delta: 0x81 = 129 comes out as 81 01. The name is written with length
// 4, without its zero. The refused event must leave no bytes behind, so the last note follows the
// time signature directly.
TEST(SmfWriteMeta, WritesIntoTheTracksChunk) {
    TempFile out({});
    SmfFile* file = OpenForWriting(out.path(), 1);
    ASSERT_NE(file, nullptr);
    const uint8_t timeSignature[] = {4, 2, 24, 8};
    const uint8_t name[] = "Lute";
    EXPECT_EQ(SmfWriteMeta(file, 0, 0x03, name, 0), 0);
    EXPECT_EQ(SmfWriteEvents(file, 0, &kNoteOn, 1), 1u);
    EXPECT_EQ(SmfWriteMeta(file, 0, 0x58, timeSignature, 0x81), 0);
    // A fixed-length event with no data would put the next event's bytes in its place.
    EXPECT_EQ(SmfWriteMeta(file, 0, 0x51, nullptr, 0), -1);
    // After the meta event the note writes its status again.
    EXPECT_EQ(SmfWriteEvents(file, 0, &kNoteOff, 1), 1u);
    ASSERT_TRUE(SmfClose(file));
    EXPECT_EQ(FileBytes(out.path()),
              Smf({Track({0x00, 0xFF, 0x03, 0x04, 'L', 'u', 't', 'e', 0x00, 0x90, 0x3C, 0x40, 0x81,
                          0x01, 0xFF, 0x58, 0x04, 4,   2,   24,  8,   0x60, 0x90, 0x3C, 0x00})}));
}

// The port's single byte has no zero after it, so its length must come from the type. The two
// unknown types count as written, though only their deltas 10 + 6 = 16 survive, as the 10 hex
// before the note.
TEST(SmfWriteMeta, APortIsWrittenWholeAndAnUnknownTypeLeftOutWithItsDelta) {
    TempFile out({});
    SmfFile* file = OpenForWriting(out.path(), 1);
    ASSERT_NE(file, nullptr);
    const uint8_t port[] = {3};
    const uint8_t device[] = "Synth";
    const uint8_t unknown[] = {1, 2, 3, 0};
    EXPECT_EQ(SmfWriteMeta(file, 0, 0x21, port, 0), 0);
    EXPECT_EQ(SmfWriteMeta(file, 0, 0x09, device, 0), 0);
    EXPECT_EQ(SmfWriteMeta(file, 0, 0x60, unknown, 10), 0);
    EXPECT_EQ(SmfWriteMeta(file, 0, 0x4B, nullptr, 6), 0);
    EXPECT_EQ(SmfWriteEvents(file, 0, &kNoteOn, 1), 1u);
    ASSERT_TRUE(SmfClose(file));
    EXPECT_EQ(FileBytes(out.path()),
              Smf({Track({0x00, 0xFF, 0x21, 0x01, 3, 0x00, 0xFF, 0x09, 0x05, 'S', 'y', 'n', 't',
                          'h', 0x10, 0x90, 0x3C, 0x40})}));
}

// 0x8000 is one more than the largest track number a signed 16-bit value can hold. The refused
// calls do not spoil the file: it still closes well and has a header that counts no chunks.
TEST(SmfWriteEvents, RefusesTrackNumbersNoChunkCanHave) {
    TempFile out({});
    SmfFile* file = OpenForWriting(out.path(), 1);
    ASSERT_NE(file, nullptr);
    const uint8_t text[] = "x";
    for (int track : {-1, -2, 0x8000}) {
        EXPECT_EQ(SmfWriteEvents(file, track, &kNoteOn, 1), 0u) << track;
        EXPECT_EQ(SmfWriteMeta(file, track, 0x01, text, 0), -1) << track;
    }
    ASSERT_TRUE(SmfClose(file));
    EXPECT_EQ(FileBytes(out.path()), Header(1, 0, 480));
}

// Alternating between two tracks starts a new chunk at each call, which makes 32767 of them.
TEST(SmfWriteFailure, MoreChunksThanTheHeaderCanCount) {
    TempFile out({});
    SmfFile* file = OpenForWriting(out.path(), 1);
    ASSERT_NE(file, nullptr);
    for (int chunk = 0; chunk < INT16_MAX; ++chunk)
        ASSERT_EQ(SmfWriteEvents(file, chunk % 2, &kNoteOn, 1), 1u);
    const uint8_t text[] = "x";
    // The last chunk belongs to track 0, as 32766 is even, so this goes into it and needs no new
    // one.
    EXPECT_EQ(SmfWriteMeta(file, 0, 0x01, text, 0), 0);
    // This needs chunk 32768. The returned count does not show the failure; the next meta event
    // and SmfClose do.
    EXPECT_EQ(SmfWriteEvents(file, 1, &kNoteOn, 1), 1u);
    EXPECT_EQ(SmfWriteMeta(file, 1, 0x01, text, 0), -1);
    EXPECT_FALSE(SmfClose(file));
}

// One path lies in a directory that does not exist and the other is itself a directory.
TEST(SmfWriteOpen, FailsWhereNoFileCanBeMade) {
    int16_t format = 1;
    int16_t tracks = 5;
    EXPECT_EQ(SmfOpen("/nonexistent-dir/song.mid", &format, 'w', &tracks), nullptr);
    EXPECT_EQ(SmfOpen(testing::TempDir().c_str(), &format, 'w', &tracks), nullptr);
}

// Only the header is left after the close, so none of the 100 old bytes remain behind it.
TEST(SmfWriteOpen, EmptiesAnExistingFile) {
    TempFile out(Bytes(100, 0x55));
    SmfFile* file = OpenForWriting(out.path(), 0);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(SmfClose(file));
    EXPECT_EQ(FileBytes(out.path()), Header(0, 0, 480));
}

// The first text fits within the 64 bytes, but the 1000 notes need about 3000. The result of that
// write is not checked; the failure has to show in the calls after it.
TEST(SmfWriteFailure, FullDiskIsReported) {
    TempFile out({});
    SmfFile* file = OpenForWriting(out.path(), 1);
    ASSERT_NE(file, nullptr);
    std::vector<MidiEvent> events(1000, kNoteOn);
    {
        // Stays in force until after SmfClose, so the close runs under the limit too and has to
        // report the failure.
        FileSizeLimit limit(64);
        EXPECT_EQ(SmfWriteMeta(file, 0, 0x01, reinterpret_cast<const uint8_t*>("ok"), 0), 0);
        (void)SmfWriteEvents(file, 0, events.data(), uint32_t(events.size()));
        const uint8_t name[] = "late";
        EXPECT_EQ(SmfWriteMeta(file, 0, 0x01, name, 0), -1);
        EXPECT_FALSE(SmfClose(file));
    }
}

} // namespace
