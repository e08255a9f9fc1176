// What the writer makes must read back as the same song in every reader:
// ours, and libsmf, a common reader that keeps to the standard where ours is
// lenient (it gives up running status at meta and system-exclusive events).

#include "midi/file/smf_file.h"
#include "tests/midi/file/file_writing.h"
#include "tests/midi/file/loaded_song.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <smf.h>
#include <string>
#include <vector>

namespace {

// One message of a track at its time in ticks from the track's start, as the
// standard lays it out: a channel or system message with its data bytes, a
// meta event from FF on, a system-exclusive message from F0 to F7.
struct Message {
    uint32_t time;
    Bytes bytes;
    bool operator==(const Message&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Message& m) {
    out << m.time << ':';
    for (const uint8_t byte : m.bytes) out << ' ' << std::hex << int(byte) << std::dec;
    return out;
}

struct TrackReading {
    std::string name;
    std::vector<Message> messages;
    bool operator==(const TrackReading&) const = default;
};

void PrintTo(const TrackReading& t, std::ostream* out) {
    *out << "name \"" << t.name << "\", " << testing::PrintToString(t.messages);
}

using SongReading = std::vector<TrackReading>;

// Events as a track holds them, as messages: a system-exclusive run becomes
// one message at its first byte's time; events no file can hold (user
// events, F7 and FF as statuses, a closing byte with no run open) are left
// out, their deltas kept.
std::vector<Message> MessagesOf(const std::vector<MidiEvent>& events) {
    std::vector<Message> messages;
    uint32_t time = 0;
    bool inRun = false;
    for (const MidiEvent& e : events) {
        time += e.time;
        if (e.status == 0xF0) {
            if (e.data1 == 0xF0) {
                messages.push_back({time, {0xF0}});
                inRun = true;
            } else if (inRun) {
                messages.back().bytes.push_back(e.data1);
                inRun = e.data1 != 0xF7;
            }
        } else if (e.status == 0) {
            messages.push_back({time, {0xFF, 0x51, 0x03, e.data1, e.data2, e.data3}});
        } else if (e.status >= 0x80 && e.status != 0xF7 && e.status != 0xFF) {
            Message m{time, {e.status}};
            const uint32_t length = SmfDataLength(e.status);
            if (length >= 1) m.bytes.push_back(e.data1);
            if (length == 2) m.bytes.push_back(e.data2);
            messages.push_back(m);
        }
    }
    return messages;
}

SongReading OurReading(const char* path) {
    LoadedSong song(path);
    EXPECT_TRUE(song.opened) << path;
    SongReading reading;
    for (const auto& track : song.tracks) {
        const char* name = track->GetName();
        std::vector<MidiEvent> events(track->GetEvents(), track->GetEvents() + track->GetCount());
        reading.push_back({name != nullptr ? name : "", MessagesOf(events)});
    }
    return reading;
}

// The name is the first sequence name; meta events other than tempo changes
// are left out, as our reader leaves them out of a track.
SongReading LibsmfReading(const char* path) {
    SongReading reading;
    smf_t* smf = smf_load(path);
    EXPECT_NE(smf, nullptr) << path;
    if (smf == nullptr) return reading;
    for (int t = 1; t <= smf->number_of_tracks; ++t) {
        smf_track_t* track = smf_get_track_by_number(smf, t);
        TrackReading read;
        bool named = false;
        for (int i = 1; i <= track->number_of_events; ++i) {
            const smf_event_t* event = smf_track_get_event_by_number(track, i);
            const Bytes bytes(event->midi_buffer, event->midi_buffer + event->midi_buffer_length);
            const bool meta = bytes.size() >= 3 && bytes[0] == 0xFF;
            if (meta && bytes[1] == 0x03 && !named) {
                // FF 03, the length, the text: names here are short.
                read.name.assign(bytes.begin() + 3, bytes.end());
                named = true;
            }
            if (!meta || bytes[1] == 0x51)
                read.messages.push_back({uint32_t(event->time_pulses), bytes});
        }
        reading.push_back(read);
    }
    smf_delete(smf);
    return reading;
}

const MidiEvent kNoteOn = Event(0, 0x90, 0x3C, 0x40);

TEST(WrittenSongReaders, EveryReaderReadsTheSameSong) {
    struct Case {
        const char* what;
        std::vector<MidiEvent> events;
    };
    const Case cases[] = {
        {"running status across a tempo change",
         {kNoteOn, Event(0, 0x00, 0x07, 0xA1, 0x20), Event(10, 0x90, 0x3E, 0x40),
          Event(10, 0x90, 0x3E, 0x00)}},
        {"running status across a system-exclusive message",
         {kNoteOn, Event(5, 0xF0, 0xF0), Event(0, 0xF0, 0x7E), Event(0, 0xF0, 0xF7),
          Event(10, 0x90, 0x3C, 0x00)}},
        {"running status across a delta too long for one event",
         {kNoteOn, Event(0x10000000, 0x90, 0x3C, 0x00), Event(1, 0x90, 0x3E, 0x40)}},
        {"events no file holds, with deltas",
         {kNoteOn, Event(10, 0x05, 1, 2, 3), Event(20, 0xF7), Event(30, 0xFF),
          Event(40, 0xF0, 0xF7), Event(50, 0x90, 0x3C, 0x00)}},
        {"deltas inside a system-exclusive run",
         {Event(1, 0xF0, 0xF0), Event(2, 0xF0, 0x43), Event(3, 0xF0, 0xF7),
          Event(4, 0x90, 0x3C, 0x40)}},
        {"the track tag's bytes across deltas and data",
         {Event(0, 0x90, 0x4D, 0x54), Event(0x72, 0x90, 0x6B, 0x40), Event(0x4D, 0xC0, 0x54),
          Event(0x72, 0xC0, 0x6B), Event(0, 0x00, 0x4D, 0x54, 0x72), Event(0x6B, 0x80, 1, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile out({});
        WriteSong(out.path(), {{"Lead", c.events}, {"", {Event(7, 0x91, 0x40, 0x40)}}});
        const SongReading expected = {{"Lead", MessagesOf(c.events)},
                                      {"", {{7, {0x91, 0x40, 0x40}}}}};
        EXPECT_EQ(OurReading(out.path()), expected);
        EXPECT_EQ(LibsmfReading(out.path()), expected);
    }
}

// Every song among the repository's fixtures, as our reader loads it, is
// written again and read back by both readers as the same song.
TEST(WrittenSongReaders, EveryFixtureRoundTrips) {
    int songs = 0;
    for (const char* folder : {"tests", "examples"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path(VARNEL_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".mid") continue;
            const std::string path = entry.path().string();
            SCOPED_TRACE(path);
            LoadedSong song(path.c_str());
            if (!song.opened) continue; // not a song: nothing to write
            ++songs;
            TempFile out({});
            ASSERT_TRUE(song.file.Open(out.path(), 'w', 1));
            for (auto& track : song.tracks) song.file.AddTrack(track.get());
            for (auto& track : song.tracks) ASSERT_TRUE(song.file.WriteTrack(track.get()));
            ASSERT_TRUE(song.file.Close());

            SongReading original;
            for (const auto& track : song.tracks) {
                const char* name = track->GetName();
                std::vector<MidiEvent> events(track->GetEvents(),
                                              track->GetEvents() + track->GetCount());
                original.push_back({name != nullptr ? name : "", MessagesOf(events)});
            }
            LoadedSong again(out.path());
            ASSERT_EQ(again.tracks.size(), song.tracks.size());
            for (size_t i = 0; i < song.tracks.size(); ++i)
                EXPECT_EQ(again.Events(i), EventTexts(*song.tracks[i])) << "track " << i;
            EXPECT_EQ(OurReading(out.path()), original);
            EXPECT_EQ(LibsmfReading(out.path()), original);
        }
    }
    EXPECT_GE(songs, 10);
}

} // namespace
