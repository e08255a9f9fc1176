/*
 * Checks the file that WritePerformance makes from a recorded take by writing it to a temporary
 * directory and reading it back. LoadedSong supplies the tracks, which Timed turns into text with
 * absolute times, while EndOfTrackTimes walks the raw bytes for what the song reader does not
 * keep. Times in a take count in its own division and those in the file at 480 a quarter, so the
 * expected values are the take's scaled by 480 / division. The fixture's path must exist before a
 * write and is removed after each test.
 */
#include "midi/record/performance_writer.h"
#include "tests/midi/file/file_writing.h"
#include "tests/midi/file/loaded_song.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// Each event of a track as "ABSOLUTE SS D1 D2 D3".
std::vector<std::string> Timed(const CSongTrack& track) {
    std::vector<std::string> texts;
    uint32_t time = 0;
    for (uint32_t i = 0; i < track.GetCount(); ++i) {
        // A copy, since its time is overwritten with the running sum of the deltas and the track
        // must keep its own.
        MidiEvent event = track.GetEvents()[i];
        time += event.time;
        event.time = time;
        texts.push_back(EventText(event));
    }
    return texts;
}

// Reads seven bits a byte, highest first, until a byte without the top bit, and leaves `at` just
// past it. For example 0x83 0x60 gives 3 << 7 | 0x60 = 480. Input that ends early gives the value
// read so far.
uint32_t VarLen(const std::vector<uint8_t>& bytes, size_t& at) {
    uint32_t value = 0;
    while (at < bytes.size()) {
        const uint8_t byte = bytes[at++];
        value = value << 7 | (byte & 0x7F);
        if ((byte & 0x80) == 0) break;
    }
    return value;
}

// The time in ticks of each track's End of Track, read from the file's bytes:
// the song reader keeps no trace of it.
std::vector<uint32_t> EndOfTrackTimes(const std::string& path) {
    // A file that cannot be opened leaves the bytes empty, so the loop never runs and the result
    // is empty. Past that the walk expects well-formed chunks, as it checks no index inside a
    // track.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<uint32_t> ends;
    size_t at = 14; // past the header chunk
    while (at + 8 <= bytes.size()) {
        const size_t length =
            size_t(bytes[at + 4]) << 24 | bytes[at + 5] << 16 | bytes[at + 6] << 8 | bytes[at + 7];
        const size_t end = at + 8 + length;
        at += 8;
        // Both start afresh in each track: delta times add up from its beginning, and running
        // status does not carry over from the track before.
        uint32_t time = 0;
        uint8_t running = 0;
        while (at < end) {
            time += VarLen(bytes, at);
            const uint8_t lead = bytes[at];
            if (lead == 0xFF) {
                const uint8_t type = bytes[at + 1];
                at += 2;
                // VarLen moves `at` past the length bytes before the sum is made, as C++17
                // evaluates the right side of += first, so the payload is skipped from where it
                // begins.
                at += VarLen(bytes, at);
                if (type == 0x2F) ends.push_back(time);
            } else if (lead == 0xF0 || lead == 0xF7) {
                ++at;
                at += VarLen(bytes, at);
            } else {
                // A lead byte below 0x80 is already data under the last status, so `at` stays put
                // and the data bytes are counted from it.
                if (lead & 0x80) running = bytes[at++];
                const uint8_t kind = running & 0xF0;
                at += kind == 0xC0 || kind == 0xD0 ? 1 : 2;
            }
        }
        at = end;
    }
    return ends;
}

class PerformanceWriterTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        directory_ = std::filesystem::temp_directory_path() /
                     ("performance-writer-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory_);
        path_ = (directory_ / "take.mid").string();
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
    std::string path_;
};

TEST_F(PerformanceWriterTest, ATrackPerChannelAfterTheTempoTrackAtTheWritersDivision) {
    PerformanceTake take;
    take.division = 96;
    take.startTempo = 600000;
    take.events = {
        {5, 0xB2, 7, 100, 0},
        // A note the solo engine sounded at its step's song time, sent before
        // an accompaniment event timed earlier in the same step.
        {12, 0x90, 64, 80, 0},
        {10, 0x92, 48, 90, 0},
        {20, 0x80, 64, 0, 0},
        {30, 0xF0, 0xF0, 0, 0},
        {30, 0xF0, 0x7E, 0, 0},
        {30, 0xF0, 0xF7, 0, 0},
        {40, 0xF8, 0, 0, 0}, // no place in a song file
        {48, 0, 0x03, 0xD0, 0x90},
        {50, 0x9F, 70, 60, 0}, // still sounding at the end
    };
    take.endTime = 60;
    ASSERT_EQ(WritePerformance(take, path_.c_str()), PerformanceWriteResult::written);

    LoadedSong song(path_.c_str());
    ASSERT_TRUE(song.opened);
    EXPECT_EQ(song.file.GetDivision(), 480u);
    ASSERT_EQ(song.tracks.size(), 4u);
    // Only channels with events get a track, in channel order, numbered from 1: status 0xB2 falls
    // in "Channel 3" and 0x9F in "Channel 16".
    const char* const names[] = {"Tempo", "Channel 1", "Channel 3", "Channel 16"};
    for (size_t i = 0; i < 4; ++i) EXPECT_STREQ(song.tracks[i]->GetName(), names[i]);
    // The start tempo 600000 is 0x0927C0, placed at 0. Events without a channel join it here, so
    // the tempo change at 48 lands on 48 * 480 / 96 = 240.
    EXPECT_EQ(Timed(*song.tracks[0]),
              (std::vector<std::string>{"0 00 09 27 c0", "150 f0 f0 00 00", "150 f0 7e 00 00",
                                        "150 f0 f7 00 00", "240 00 03 d0 90"}));
    EXPECT_EQ(Timed(*song.tracks[1]),
              (std::vector<std::string>{"60 90 40 50 00", "100 80 40 00 00"}));
    // Note 48 is never released in the take, so its note-off is added at the end, 60 * 5 = 300.
    EXPECT_EQ(Timed(*song.tracks[2]),
              (std::vector<std::string>{"25 b2 07 64 00", "50 92 30 5a 00", "300 82 30 00 00"}));
    EXPECT_EQ(Timed(*song.tracks[3]),
              (std::vector<std::string>{"250 9f 46 3c 00", "300 8f 46 00 00"}));
}

// A take stopped (or a song ended) well after its last event: the tracks
// end with the take, so the file plays as long as the performance did.
TEST_F(PerformanceWriterTest, EveryTrackEndsWhenTheTakeEnded) {
    PerformanceTake take;
    take.division = 96;
    take.startTempo = 500000;
    take.events = {{0, 0x90, 60, 100, 0}, {24, 0x80, 60, 0, 0}, {30, 0x93, 40, 70, 0}};
    // The second end equals the time of the last event, so the held note starts and is released on
    // the same tick, 150, with the note-on first.
    for (const uint32_t end : {96u * 8, 30u}) {
        SCOPED_TRACE(end);
        take.endTime = end;
        ASSERT_EQ(WritePerformance(take, path_.c_str()), PerformanceWriteResult::written);
        const uint32_t ticks = end * 5;
        EXPECT_EQ(EndOfTrackTimes(path_), (std::vector<uint32_t>{ticks, ticks, ticks}));
        LoadedSong song(path_.c_str());
        ASSERT_EQ(song.tracks.size(), 3u);
        EXPECT_EQ(
            Timed(*song.tracks[2]),
            (std::vector<std::string>{"150 93 28 46 00", std::to_string(ticks) + " 83 28 00 00"}));
    }
}

TEST_F(PerformanceWriterTest, ATempoTheSongSetsAtTheStartReplacesTheClocks) {
    PerformanceTake take;
    take.division = 480;
    take.startTempo = 500000;
    // 0x07A120 is 500000, equal to startTempo, so the check rests on the tempo track holding one
    // event at 0 and not two.
    take.events = {{0, 0, 0x07, 0xA1, 0x20}, {0, 0x90, 60, 100, 0}, {480, 0x80, 60, 0, 0}};
    ASSERT_EQ(WritePerformance(take, path_.c_str()), PerformanceWriteResult::written);
    LoadedSong song(path_.c_str());
    ASSERT_EQ(song.tracks.size(), 2u);
    EXPECT_EQ(Timed(*song.tracks[0]), (std::vector<std::string>{"0 00 07 a1 20"}));
}

TEST_F(PerformanceWriterTest, TimesKeepTheirRemaindersOverTheWholeSong) {
    // A controller every tick of a song at 7 ticks a quarter: each lands on
    // its own time at 480, never on the sum of rounded deltas.
    PerformanceTake take;
    take.division = 7;
    take.startTempo = 500000;
    for (uint32_t tick = 0; tick < 7000; ++tick) take.events.push_back({tick, 0xB0, 1, 0, 0});
    ASSERT_EQ(WritePerformance(take, path_.c_str()), PerformanceWriteResult::written);
    LoadedSong song(path_.c_str());
    ASSERT_EQ(song.tracks.size(), 2u);
    const CSongTrack& track = *song.tracks[1];
    ASSERT_EQ(track.GetCount(), 7000u);
    uint32_t time = 0;
    for (uint32_t tick = 0; tick < 7000; ++tick) {
        time += track.GetEvents()[tick].time;
        // Tick 1 lands on 68, tick 2 on 137 and tick 7 on 480 exactly; adding a rounded 68 each
        // time would reach only 476 by then.
        ASSERT_EQ(time, uint64_t(tick) * 480 / 7) << tick;
    }
}

TEST_F(PerformanceWriterTest, FailuresAreReported) {
    PerformanceTake take;
    take.division = 480;
    take.startTempo = 500000;
    for (uint32_t tick = 0; tick < 2000; ++tick) take.events.push_back({tick, 0x92, 60, 100, 0});
    EXPECT_EQ(WritePerformance(take, (directory_ / "missing" / "take.mid").c_str()),
              PerformanceWriteResult::cannotCreate);
    // Declared after the first write and alive to the end of the test, so it covers only the call
    // below, where 2000 notes need far more than 200 bytes.
    const FileSizeLimit full(200);
    EXPECT_EQ(WritePerformance(take, path_.c_str()), PerformanceWriteResult::writeFailed);
}

} // namespace
