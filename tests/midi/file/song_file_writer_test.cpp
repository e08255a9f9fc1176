/*
 * Tests writing through CSongFile and CSongTrack, chiefly by round trips: WriteSong stores parts,
 * LoadedSong reads them back, and events and names must come out equal. The parts are a small
 * fixed song, hand-picked awkward events and random tracks from fixed seeds. Other tests copy
 * tracks from one file to another and check refused and failed writes. Tracks must be attached to
 * the file that writes them, and a failed write stays with the file until its close, whereas a
 * refused call does not.
 */
#include "midi/file/smf_file.h"
#include "midi/file/song_file.h"
#include "midi/file/song_track.h"
#include "tests/midi/file/file_writing.h"
#include "tests/midi/file/loaded_song.h"
#include "tests/midi/file/smf_bytes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Gives the events the same text form as LoadedSong's Events, so the two lists compare directly
// and a mismatch prints readably.
std::vector<std::string> Texts(const std::vector<MidiEvent>& events) {
    std::vector<std::string> texts;
    for (const MidiEvent& event : events) texts.push_back(EventText(event));
    return texts;
}

// Builds three parts that mix what the writer has to handle: tempo changes, a complete
// system-exclusive run, running status broken and taken up again, and a part without a name. It
// uses no random values, so each call gives the same song.
std::vector<SongPart> SmallSong() {
    std::vector<MidiEvent> conductor = {Event(0, 0x00, 0x07, 0xA1, 0x20),
                                        Event(0, 0xF0, 0xF0),
                                        Event(0, 0xF0, 0x7E),
                                        Event(0, 0xF0, 0x7F),
                                        Event(0, 0xF0, 0x09),
                                        Event(0, 0xF0, 0x01),
                                        Event(0, 0xF0, 0xF7),
                                        Event(1920, 0x00, 0x09, 0x27, 0xC0)};
    std::vector<MidiEvent> melody = {Event(0, 0xC0, 0x00), Event(0, 0xB0, 0x07, 0x64)};
    std::vector<MidiEvent> bass = {Event(0, 0xC1, 0x20)};
    for (uint8_t i = 0; i < 16; ++i) {
        // Stays within 60 to 71 and changes with each step: 60, 65, 70, 63 and so on.
        const uint8_t key = uint8_t(60 + (i * 5) % 12);
        // A note lasts 240 ticks and the next waits 240 more, so notes start 480 apart, in step
        // with the bass.
        melody.push_back(Event(i == 0 ? 0 : 240, 0x90, key, uint8_t(70 + i)));
        // Velocity 0 ends the note under the same status 90, which lets running status go on.
        melody.push_back(Event(240, 0x90, key, 0));
        if (i % 4 == 0) {
            // Running status goes on across the tempo change and the message.
            melody.push_back(Event(0, 0x00, 0x07, 0xA1, 0x20));
            melody.push_back(Event(0, 0xF0, 0xF0));
            melody.push_back(Event(0, 0xF0, 0x41));
            melody.push_back(Event(0, 0xF0, 0xF7));
            // The data byte goes from 0x40 to 0x4C, as i is 0, 4, 8 or 12 here, and so stays below
            // 0x80.
            melody.push_back(Event(0, 0xE0, 0x00, uint8_t(0x40 + i)));
        }
        bass.push_back(Event(i == 0 ? 0 : 480, 0x91, uint8_t(36 + i % 5), 90));
        // Delta 0 ends the bass note at the tick it starts on, and status 81 differs from 91, so
        // in this part the status changes at each event.
        bass.push_back(Event(0, 0x81, uint8_t(36 + i % 5), 64));
    }
    return {{"Conductor", conductor}, {"Melody", melody}, {"", bass}};
}

TEST(SongFileWriteRoundTrip, SongReadsBackAsWritten) {
    const std::vector<SongPart> parts = SmallSong();
    TempFile original({});
    WriteSong(original.path(), parts);

    LoadedSong song(original.path());
    ASSERT_EQ(song.tracks.size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(song.Events(i), Texts(parts[i].events));
        const char* name = song.tracks[i]->GetName();
        // A part with an empty name comes back with a null name, so null is turned into an empty
        // string before comparing.
        EXPECT_EQ(name == nullptr ? std::string() : std::string(name), parts[i].name);
    }

    // Written again from what was read, names included, the file comes out the same.
    TempFile copy({});
    // The same CSongFile object goes from reading to writing. The tracks keep the events they have
    // read, but have to be attached again to be written.
    ASSERT_TRUE(song.file.Open(copy.path(), 'w', 1));
    for (auto& track : song.tracks) song.file.AddTrack(track.get());
    for (auto& track : song.tracks) EXPECT_TRUE(song.file.WriteTrack(track.get()));
    ASSERT_TRUE(song.file.Close());
    // Comparing bytes is stricter than comparing events: it also covers the header, the names and
    // the choice of running status.
    EXPECT_EQ(FileBytes(copy.path()), FileBytes(original.path()));
}

TEST(SongFileWriteRoundTrip, EventsThatNeedCareReadBackTheSame) {
    // 0x30000000 is three times 0x0FFFFFFF plus 3, so it cannot be written as one delta of four
    // bytes. Whatever carries the excess must not show up as an event, and the reader must add the
    // pieces up to the same delta.
    const std::vector<std::vector<MidiEvent>> cases = {
        // Deltas past 28 bits keep every absolute time.
        {Event(5, 0x90, 0x3C, 0x40), Event(0x30000000, 0x90, 0x3C, 0), Event(0x9FFFFFFF, 0xC0, 3),
         Event(1, 0x90, 0x3E, 0x40)},
        // A real-time byte between two notes of one status.
        {Event(0, 0x90, 0x3C, 0x40), Event(10, 0xF8), Event(10, 0x90, 0x3C, 0x00)},
        // A message continued without its F0, as a file's F7 packet reads.
        {Event(0, 0x90, 0x3C, 0x40), Event(9, 0xF0, 0x43), Event(0, 0xF0, 0x12),
         Event(0, 0xF0, 0xF7), Event(3, 0x90, 0x3C, 0x00)},
    };
    for (const auto& events : cases) {
        TempFile out({});
        WriteSong(out.path(), {{"", events}});
        LoadedSong song(out.path());
        ASSERT_EQ(song.tracks.size(), 1u);
        EXPECT_EQ(song.Events(0), Texts(events));
        // The last event's time must equal the sum of the deltas. In the first case that is
        // 0xD0000005, which still fits in 32 bits.
        EXPECT_EQ(song.tracks[0]->GetEventTime(uint32_t(events.size() - 1)), [&] {
            uint32_t sum = 0;
            for (const MidiEvent& e : events) sum += e.time;
            return sum;
        }());
    }
}

// Looks at every offset, inside track data as well as at chunk starts, as the reader does. Writing
// the bound as i + 4 keeps files shorter than four bytes from wrapping the subtraction.
size_t TagsIn(const Bytes& bytes) {
    size_t tags = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        tags += std::equal(bytes.begin() + long(i), bytes.begin() + long(i) + 4, "MTrk");
    return tags;
}

// The reader takes the bytes 4D 54 72 6B ("MTrk") anywhere in a track as the
// next track's tag. Each song here would hold them inside its first track,
// across the events' deltas and data bytes, if the writer wrote them plainly.
TEST(SongFileWriteRoundTrip, NoTrackHoldsTheTrackTag) {
    struct Case {
        const char* what;
        std::string name;
        std::vector<MidiEvent> events;
    };
    // In the first case plain running status would give 00 90 4D 54 72 6B 40, with the tag made of
    // one note's data, the next delta and the next key. In the last, the name ends in 4D 54 72 and
    // the delta 6B completes it.
    const Case cases[] = {
        {"data, then a delta and data under running status",
         "",
         {Event(0, 0x90, 0x4D, 0x54), Event(0x72, 0x90, 0x6B, 0x40)}},
        {"a delta and its data, then the next delta",
         "",
         {Event(0, 0x90, 0x3C, 0x40), Event(0x4D, 0x90, 0x54, 0x72), Event(0x6B, 0x90, 0x3C, 0)}},
        {"the second data byte, then a delta and data",
         "",
         {Event(0, 0x90, 0x3C, 0x4D), Event(0x54, 0x90, 0x72, 0x6B)}},
        {"messages of one data byte",
         "",
         {Event(0, 0xC0, 0x01), Event(0x4D, 0xC0, 0x54), Event(0x72, 0xC0, 0x6B)}},
        {"a tempo's bytes, then a delta",
         "",
         {Event(0, 0x00, 0x4D, 0x54, 0x72), Event(0x6B, 0x80, 1, 2)}},
        {"a name that ends where the first delta completes the tag",
         "Solo MTr",
         {Event(0x6B, 0x90, 0x3C, 0x40)}},
    };
    const std::vector<MidiEvent> second = {Event(0, 0x91, 0x40, 0x40), Event(96, 0x91, 0x40, 0)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile out({});
        WriteSong(out.path(), {{c.name, c.events}, {"", second}});
        // A third tag would make the reader start a track in the middle of the first one, so the
        // bytes are checked before the song is read.
        EXPECT_EQ(TagsIn(FileBytes(out.path())), 2u) << "the tags of the two chunks alone";
        LoadedSong song(out.path());
        ASSERT_EQ(song.tracks.size(), 2u);
        EXPECT_EQ(song.Events(0), Texts(c.events));
        EXPECT_EQ(song.Events(1), Texts(second));
    }
}

// Where the tag's bytes are an event's own data, nothing can break them: the
// write fails and says why, rather than making a file that reads back as
// another song.
TEST(SongFileWrite, DataThatSpellsTheTrackTagFailsTheWrite) {
    // The text ends in a zero byte, which is how the length is found when 0 is passed as the delta
    // and no length is given.
    const uint8_t bass[] = "MTrk Bass";
    struct Case {
        const char* what;
        std::vector<MidiEvent> events;
        const uint8_t* name;
    };
    // The four letters of the message are separate events in memory, but they stand side by side
    // in the packet, where no status or delta can come between them.
    const Case cases[] = {
        {"a track's name", {Event(0, 0x90, 0x3C, 0x40)}, bass},
        {"a system-exclusive message",
         {Event(0, 0xF0, 0xF0), Event(0, 0xF0, 'M'), Event(0, 0xF0, 'T'), Event(0, 0xF0, 'r'),
          Event(0, 0xF0, 'k'), Event(0, 0xF0, 0xF7)},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile out({});
        CSongFile file;
        ASSERT_TRUE(file.Open(out.path(), 'w', 1));
        CSongTrack track;
        Fill(track, c.events);
        file.AddTrack(&track);
        if (c.name != nullptr)
            EXPECT_FALSE(file.WriteMeta(&track, 0x03, c.name, 0));
        else
            EXPECT_FALSE(file.WriteTrack(&track));
        // The fault tells this case from a write that failed in the file system.
        EXPECT_EQ(file.GetWriteFault(), SmfWriteFault::spellsTrackTag);
        // The file counts as broken from here on: later writes are refused, and the close reports
        // the failure once more.
        EXPECT_FALSE(file.WriteTrack(&track));
        EXPECT_FALSE(file.Close());
    }
}

// Events of every kind that a file can hold, in the form the reader gives
// them back: a sysex run complete with its closing byte, no data byte past
// 0x7F, unused data bytes 0.
class RandomTrack {
public:
    // The whole track follows from the seed, so a failing seed can be run again with the same
    // standard library.
    explicit RandomTrack(uint32_t seed) : random_(seed) {}

    // May return more than count events, because a system-exclusive run is added whole: up to 21
    // events at a time. A count of 0 gives an empty track.
    std::vector<MidiEvent> Events(int count) {
        std::vector<MidiEvent> events;
        while (int(events.size()) < count) Add(events);
        return events;
    }

private:
    // Gives 0 to n - 1. n must not be 0, as n - 1 would then wrap to the largest value.
    uint32_t Below(uint32_t n) {
        return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_);
    }
    uint8_t DataByte() { return uint8_t(Below(0x80)); }

    uint32_t Delta() {
        switch (Below(8)) {
        case 0:
            return 0;
        case 1:
            // Goes from 0x0FFFFFFF, the last value that four bytes hold, up to 0x7FFFFFFE.
            return 0x0FFFFFFF + Below(0x70000000); // past the four-byte form
        default:
            return Below(2000);
        }
    }

    void Add(std::vector<MidiEvent>& events) {
        // F0 and F7 are missing because runs are made separately, and FF because the writer leaves
        // it out, so it could not read back.
        static constexpr uint8_t kSystem[] = {0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8,
                                              0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE};
        // In ten draws, about one is a tempo, one a system-exclusive run, one a system message and
        // seven are channel messages.
        const uint32_t kind = Below(10);
        if (kind == 0) {
            events.push_back(Event(Delta(), 0x00, uint8_t(Below(256)), uint8_t(Below(256)),
                                   uint8_t(Below(256))));
        } else if (kind == 1) {
            // A run with its F0, or one that starts with a data byte.
            events.push_back(Event(Delta(), 0xF0, Below(2) ? 0xF0 : DataByte()));
            // Inside a run the deltas are 0: the writer moves such deltas on to the event after
            // the run, so others would not read back in their places.
            for (uint32_t n = Below(20); n > 0; --n) events.push_back(Event(0, 0xF0, DataByte()));
            events.push_back(Event(0, 0xF0, 0xF7));
        } else {
            // 0x80 + Below(0x70) covers 80 to EF, the channel messages.
            const uint8_t status =
                kind == 2 ? kSystem[Below(sizeof kSystem)] : uint8_t(0x80 + Below(0x70));
            // Data bytes that the status does not use have to be 0, since they are not stored in
            // the file and the reader gives 0 for them.
            const uint32_t length = SmfDataLength(status);
            events.push_back(
                Event(Delta(), status, length >= 1 ? DataByte() : 0, length == 2 ? DataByte() : 0));
        }
    }

    std::mt19937 random_;
};

TEST(SongFileWriteRoundTrip, RandomSongsReadBackExactly) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        RandomTrack random(seed);
        std::vector<SongPart> parts;
        // One to four tracks, by seed % 4. Those at odd places have no name, so both kinds are
        // mixed in one file.
        for (uint32_t t = 0; t <= seed % 4; ++t) {
            // Ranges from 0 to 299. Seed 97 gives (3589 + 11) % 300 = 0 for its second track, so
            // an empty track without a name is covered too and must still get its chunk.
            const int count = int((seed * 37 + t * 11) % 300);
            parts.push_back({t % 2 == 0 ? "Part " + std::to_string(t) : "", random.Events(count)});
        }
        TempFile out({});
        WriteSong(out.path(), parts);
        LoadedSong song(out.path());
        ASSERT_EQ(song.tracks.size(), parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            ASSERT_EQ(song.Events(i), Texts(parts[i].events)) << "track " << i;
            const char* name = song.tracks[i]->GetName();
            EXPECT_EQ(name == nullptr ? std::string() : std::string(name), parts[i].name);
        }
    }
}

TEST(SongFileWrite, TracksReadFromOneFileAreWrittenToAnother) {
    TempFile source({});
    WriteSong(source.path(), SmallSong());
    TempFile out({});
    {
        LoadedSong song(source.path());
        CSongFile copy;
        ASSERT_TRUE(copy.Open(out.path(), 'w', 1));
        for (auto& track : song.tracks) copy.AddTrack(track.get());
        // A track belongs to one file at a time: attaching it to the copy has taken it away from
        // the file it was read from.
        EXPECT_EQ(song.file.GetAttachedCount(), 0);
        for (auto& track : song.tracks) EXPECT_TRUE(copy.WriteTrack(track.get()));
        ASSERT_TRUE(copy.Close());
    }
    // The names are in the comparison as well, so they must have come along with the tracks
    // although nothing here writes them explicitly.
    EXPECT_EQ(FileBytes(out.path()), FileBytes(source.path()));
}

TEST(SongFileWrite, NameReadEarlierBeginsTheChunk) {
    TempFile source({});
    WriteSong(source.path(), {{"Harp", {Event(0, 0x90, 0x3C, 0x40)}}});
    LoadedSong song(source.path());
    ASSERT_EQ(song.tracks.size(), 1u);
    // Asking for the name before the file is reopened makes sure that the track holds it by the
    // time it is written.
    ASSERT_STREQ(song.tracks[0]->GetName(), "Harp");

    TempFile out({});
    ASSERT_TRUE(song.file.Open(out.path(), 'w', 0));
    song.file.AddTrack(song.tracks[0].get());
    EXPECT_TRUE(song.file.WriteTrack(song.tracks[0].get()));
    ASSERT_TRUE(song.file.Close());
    const Bytes bytes = FileBytes(out.path());
    // The chunk length 16 is made up of 8 bytes for the name event, 4 for the note and 4 for the
    // end of track.
    const std::vector<uint8_t> chunkStart = {'M',  'T',  'r',  'k', 0,   0,   0,   16,
                                             0x00, 0xFF, 0x03, 4,   'H', 'a', 'r', 'p'};
    // Keeps the comparison below inside the file's bytes. The 14 is the size of the header chunk,
    // after which the first track starts.
    ASSERT_GE(bytes.size(), 14 + chunkStart.size());
    EXPECT_TRUE(std::equal(chunkStart.begin(), chunkStart.end(), bytes.begin() + 14));
}

TEST(SongFileWrite, RefusedUnlessOpenForWritingAndAttached) {
    CSongTrack track;
    Fill(track, {Event(0, 0x90, 0x3C, 0x40)});
    const uint8_t text[] = "x";
    CSongFile closed;
    closed.AddTrack(&track);
    EXPECT_FALSE(closed.WriteTrack(&track));
    EXPECT_FALSE(closed.WriteMeta(&track, 0x01, text, 0));
    // Frees the track from the closed file, so that it is attached to nothing when the last part
    // of the test uses it.
    track.Detach();

    TempFile source({});
    WriteSong(source.path(), {{"", {Event(0, 0x90, 0x3C, 0x40)}}});
    LoadedSong reading(source.path());
    ASSERT_EQ(reading.tracks.size(), 1u);
    // Here the track is attached and has events; it is the mode of the open file that rules
    // writing out.
    EXPECT_FALSE(reading.file.WriteTrack(reading.tracks[0].get()));
    EXPECT_FALSE(reading.file.WriteMeta(reading.tracks[0].get(), 0x01, text, 0));

    TempFile out({});
    CSongFile writing;
    ASSERT_TRUE(writing.Open(out.path(), 'w', 1));
    EXPECT_EQ(writing.GetTrackCount(), 0);
    // The file is open for writing, but the track is not attached to it. The refusal leaves no
    // fault behind, so the close below succeeds.
    EXPECT_FALSE(writing.WriteTrack(&track));
    EXPECT_FALSE(writing.WriteMeta(&track, 0x01, text, 0));
    EXPECT_TRUE(writing.Close());
}

TEST(SongFileWrite, FailedWritesAreReportedToTheEnd) {
    TempFile out({});
    CSongFile file;
    ASSERT_TRUE(file.Open(out.path(), 'w', 1));
    CSongTrack first;
    CSongTrack second;
    // Takes 4 + 1999 * 3 = 6001 bytes under running status, well past the limit of 256.
    Fill(first, std::vector<MidiEvent>(2000, Event(1, 0x90, 0x3C, 0x40)));
    Fill(second, {Event(0, 0x90, 0x3C, 0x40)});
    file.AddTrack(&first);
    file.AddTrack(&second);
    const uint8_t text[] = "after";
    {
        FileSizeLimit limit(256);
        EXPECT_FALSE(file.WriteTrack(&first));
    }
    // Writes that would succeed now still go into a broken file.
    EXPECT_FALSE(file.WriteMeta(&second, 0x01, text, 0));
    EXPECT_FALSE(file.WriteTrack(&second));
    // The limit is gone by now, yet the close still fails, so a caller that checks nothing but the
    // close learns of the loss.
    EXPECT_FALSE(file.Close());
}

} // namespace
