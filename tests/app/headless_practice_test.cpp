// The headless player's hands, practice tempo and recording, on virtual
// devices and the real timer.

#include "headless_run.h"
#include "platform/framework/file_name.h"
#include "song_fixtures.h"
#include "tests/midi/file/loaded_song.h"
#include "tests/platform/file/file_size_limit.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace vm = platform::virtual_midi;

namespace {

// count short notes on a channel (0..15), one tick apart.
Bytes NotesOn(uint8_t channel, int count) {
    // Takes the channel as it stands in a status byte, so 2 here is channel 3 in the player's
    // messages. Each note starts one tick after the event before it and lasts one tick; an
    // end-of-track event closes the track.
    Bytes track;
    for (int i = 0; i < count; ++i) {
        const uint8_t note = uint8_t(50 + i);
        track.insert(track.end(), {0x01, uint8_t(0x90 | channel), note, 0x50});
        track.insert(track.end(), {0x01, uint8_t(0x80 | channel), note, 0x00});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return track;
}

// The melody, one note a beat after the start on channel 4, and a note of
// channel 1 at the start.
Bytes MelodyOnChannelFour() {
    // The delta 0x83 0x60 is a variable-length number: 3 * 128 + 0x60 = 480 ticks, the beat of
    // these songs. Note 64 starts after one beat with velocity 0x50 and ends one beat later. The 3
    // in 0x93 is channel 4.
    return {0x83, 0x60, 0x93, 64, 0x50, 0x83, 0x60, 0x83, 64, 0x00, 0x00, 0xFF, 0x2F, 0x00};
}
Bytes ChannelOneAtTheStart() {
    return {0x00, 0x90, 50, 0x40, 0x60, 0x80, 50, 0x00, 0x00, 0xFF, 0x2F, 0x00};
}

using Note = std::tuple<uint8_t, uint8_t, uint8_t>; // channel 0..15, note, velocity

// Collects the note-ons an output has received. A multiset ignores the order of arrival but still
// counts a note that sounded twice, so an unwanted repeat makes a comparison fail.
std::multiset<Note> NoteOnsReceived(uint32_t device) {
    std::multiset<Note> notes;
    for (const auto& received : vm::receivedBy(device)) {
        // A short message is packed with its status in the low byte, then the two data bytes:
        // 0x643C90 is a note-on (0x90) for note 0x3C = 60 at velocity 0x64 = 100. A note-on with
        // velocity 0 means note-off in MIDI and is left out.
        const uint32_t m = received.shortMessage;
        if (!received.isLong && (m & 0xF0) == 0x90 && (m >> 16 & 0x7F) != 0)
            notes.insert({uint8_t(m & 0x0F), uint8_t(m >> 8 & 0x7F), uint8_t(m >> 16 & 0x7F)});
    }
    return notes;
}

// The note-ons of a song file, and how many of its notes never end.
struct FileNotes {
    std::multiset<Note> noteOns;
    int unended = 0;
};

// Reads a song file back, so that a test can compare a recording with what the output received.
// The note-ons have the same form as those of NoteOnsReceived.
FileNotes NotesInFile(const std::string& path) {
    FileNotes notes;
    const LoadedSong song(path.c_str());
    // EXPECT rather than ASSERT, because a googletest ASSERT can only return from a void function.
    EXPECT_TRUE(song.opened) << path;
    // Starts minus ends for each channel and note. The tracks are read one after another, not in
    // time order, which does no harm because only the final counts matter.
    std::map<std::pair<uint8_t, uint8_t>, int> sounding;
    for (const auto& track : song.tracks) {
        for (uint32_t i = 0; i < track->GetCount(); ++i) {
            const MidiEvent& event = track->GetEvents()[i];
            const uint8_t kind = event.status & 0xF0;
            if (kind != 0x80 && kind != 0x90) continue;
            const std::pair<uint8_t, uint8_t> key{uint8_t(event.status & 0x0F), event.data1};
            if (kind == 0x90 && event.data2 != 0) {
                notes.noteOns.insert({key.first, key.second, event.data2});
                ++sounding[key];
            } else {
                // Reached by a note-off and also by a note-on with velocity 0, which ends a note
                // just the same.
                --sounding[key];
            }
        }
    }
    for (const auto& [key, count] : sounding) notes.unended += count;
    return notes;
}

// Gives each test a folder of its own for recordings. The process id in its name keeps test
// processes that run at the same time apart, and TearDown removes the folder with all that a test
// left in it.
class HeadlessPracticeTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        directory_ = std::filesystem::temp_directory_path() /
                     ("varnel-practice-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory_);
        take_ = (directory_ / "take.mid").string();
    }
    void TearDown() override {
        std::filesystem::remove_all(directory_);
        HeadlessTest::TearDown();
    }
    QString Take() const { return QString::fromStdString(take_); }

    std::filesystem::path directory_;
    std::string take_;
};

TEST_F(HeadlessPracticeTest, KeysPlayTheChosenChannelAndTheOtherChannelsPlayAsWritten) {
    const TempFile song(Smf({MelodyOnChannelFour(), ChannelOneAtTheStart()}));
    // The two cases mirror each other: channel 4 goes to the right hand, then to the left, and the
    // key is 60 (0x3C) in one and 72 (0x48) in the other.
    struct Case {
        QStringList hands;
        uint32_t key;       // note-on on the input
        std::string choice; // in the start line
    };
    // A hand alone takes every key, on either side of 60.
    const Case cases[] = {
        {{"--right", "4"}, 0x643C90, ", right hand channel 4, left hand channel 2"},
        {{"--right", "none", "--left", "4"}, 0x644890, ", right hand none, left hand channel 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hands.join(' ').toStdString());
        // Each case starts with fresh devices. The id lists are emptied too, so that index 0 means
        // the device added for this case and not one already removed.
        vm::removeAll();
        outputs_.clear();
        inputs_.clear();
        AddDevices({"Out"}, {"Keys"});
        // The player runs in another thread while this one presses the key. The future is declared
        // after the song, so if an ASSERT leaves the test early, its destructor waits for the
        // player before the song it reads is destroyed.
        auto running = std::async(std::launch::async, [&] {
            return PlayWith(QStringList{"--headless", PathOf(song)} + c.hands);
        });
        // The key must arrive while the song is playing, so it is held back until the start
        // message has reached the output.
        ASSERT_TRUE(WaitFor([&] { return Received(outputs_[0], kMidiStart); }));
        EXPECT_TRUE(vm::deliverShort(inputs_[0], c.key, 0));
        const Outcome run = running.get();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(Lines(run.out).at(0).find("shift 100%, period 10 ms" + c.choice),
                  std::string::npos)
            << run.out;
        // The key's own pitch does not sound. It triggers the melody's note 64 on channel 4, with
        // the key's velocity 0x64 in place of the written 0x50. Channel 1 belongs to no hand here
        // and keeps its written velocity 0x40.
        const std::multiset<Note> played{{3, 64, 0x64}, {0, 50, 0x40}};
        EXPECT_EQ(NoteOnsReceived(outputs_[0]), played) << "channel 4 at the key's velocity";
    }
}

TEST_F(HeadlessPracticeTest, HandsWithoutNotesSayWhichChannelsHaveThem) {
    AddDevices({"Out"}, {"Keys"});
    // Channel 3 gets 8 notes, channel 10 gets 12 and channel 5 gets 3. The notice lists the two
    // fullest channels, fullest first, but its hint names channel 3: channel 10 is the drum
    // channel in General MIDI.
    const TempFile song(Smf({NotesOn(2, 8), NotesOn(9, 12), NotesOn(4, 3)}));
    const std::string name = song.path();
    // With no options the right hand is channel 1 and the left channel 2. A notice is no failure,
    // so the status stays 0 in every case, and hands that are both set to none give no notice.
    const std::pair<QStringList, std::string> cases[] = {
        {{},
         name + ": no notes on channels 1 and 2 (the hands); the most are on channels 10 and 3; "
                "try --right 3"},
        {{"--right", "7", "--left", "7"},
         name + ": no notes on channel 7 (both hands); the most are on channels 10 and 3; "
                "try --right 3"},
        {{"--right", "none"},
         name + ": no notes on channel 2 (left hand); the most are on channels 10 and 3; "
                "try --left 3"},
        // One hand with notes to play is enough.
        {{"--left", "5"}, ""},
        {{"--right", "none", "--left", "none"}, ""},
    };
    for (const auto& [hands, notice] : cases) {
        SCOPED_TRACE(hands.join(' ').toStdString());
        const Outcome run = PlayWith(QStringList{"--headless", PathOf(song)} + hands);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, notice.empty() ? "" : "varnel: " + notice + "\n");
    }
}

// The seconds of a "Played SONG to its end in S s" line.
double PlayedSeconds(const std::string& line) {
    // Searches from the end, since the song's path comes earlier in the line and may itself
    // contain " in ". A line without it gives 0, which fails the lower bound of the caller.
    const size_t in = line.rfind(" in ");
    return in == std::string::npos ? 0.0 : std::stod(line.substr(in + 4));
}

TEST_F(HeadlessPracticeTest, HalfTheTempoTakesTwiceAsLong) {
    AddDevices({"Out"}, {});
    // The last note ends 1450 ticks in: 1.51 s at 120 beats a minute.
    const TempFile song(Smf({AccompanimentTrack(7, 40, 240, 10)}));
    // 480 ticks a beat at two beats a second make 960 ticks a second.
    constexpr double kSongSeconds = 1450.0 / 960.0;
    const Outcome run = PlayWith({"--headless", PathOf(song), "--tempo", "50"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_NE(lines[0].find("period 10 ms, tempo 50%"), std::string::npos) << lines[0];
    // A late timer only makes it longer; 25 % would take four times as long.
    const double seconds = PlayedSeconds(lines[1]);
    // Half tempo should take 3.02 s, so the bounds are about 2.92 and 4.52 s. Full tempo, 1.51 s,
    // falls below them and a quarter of the tempo, 6.04 s, above.
    EXPECT_GE(seconds, 2 * kSongSeconds - 0.1) << lines[1];
    EXPECT_LE(seconds, 2 * kSongSeconds + 1.5) << lines[1];
    EXPECT_EQ(NoteOnsOn(outputs_[0], 0x92), 7u);
}

TEST_F(HeadlessPracticeTest, TheRecordingHoldsTheNotesThatSoundedTheKeysToo) {
    AddDevices({"Out"}, {"Keys"});
    // A right-hand note a beat in, and three notes of the band.
    const Bytes rightHand{0x83, 0x60, 0x90, 64,   0x50, 0x83, 0x60,
                          0x80, 64,   0x00, 0x00, 0xFF, 0x2F, 0x00};
    const TempFile song(Smf({rightHand, AccompanimentTrack(3, 40, 48, 24)}));
    auto running = std::async(std::launch::async, [&] {
        return PlayWith({"--headless", PathOf(song), "--record", Take()});
    });
    ASSERT_TRUE(WaitFor([&] { return Received(outputs_[0], kMidiStart); }));
    // Note 60 goes down and up at once, about half a second before the written note is due. That
    // makes the median in the report negative.
    EXPECT_TRUE(vm::deliverShort(inputs_[0], 0x643C90, 0));
    EXPECT_TRUE(vm::deliverShort(inputs_[0], 0x003C80, 0));
    const Outcome run = running.get();
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    // The two lines about the hands follow the usual two. The other recording tests press no key
    // and expect only two lines.
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_NE(lines[0].find(", recording into " + take_), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("; the performance is in " + take_), std::string::npos) << lines[1];
    // How the take went, a line a hand: the key came early, at once.
    EXPECT_EQ(lines[2].rfind("Right hand: 1 played, 0 missed, median -", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Left hand: 0 played, 0 missed") << lines[3];

    // The right hand's note is recorded as it sounded: pitch 64 from the song, velocity 0x64 from
    // the key. The band's three notes keep their written 0x50.
    const std::multiset<Note> sounded{{0, 64, 0x64}, {2, 40, 0x50}, {2, 41, 0x50}, {2, 42, 0x50}};
    ASSERT_EQ(NoteOnsReceived(outputs_[0]), sounded);
    const FileNotes recorded = NotesInFile(take_);
    EXPECT_EQ(recorded.noteOns, sounded);
    EXPECT_EQ(recorded.unended, 0);
}

TEST_F(HeadlessPracticeTest, SigtermStillWritesTheRecordingWithEveryNoteEnded) {
    AddDevices({"Out"}, {"Keys"});
    // Eight notes of four seconds, all sounding a moment after the start.
    Bytes chord;
    for (uint8_t n = 0; n < 8; ++n) chord.insert(chord.end(), {0x00, 0x92, uint8_t(40 + n), 0x50});
    for (uint8_t n = 0; n < 8; ++n) {
        // A delta counts from the event before it, so only the first note-off carries the 3840
        // ticks (8 beats, 4 s). The other seven follow with 0 and end at the same moment.
        AppendDelta(chord, n == 0 ? 3840 : 0);
        chord.insert(chord.end(), {0x82, uint8_t(40 + n), 0x00});
    }
    chord.insert(chord.end(), {0x00, 0xFF, 0x2F, 0x00});
    const TempFile song(Smf({chord}));
    auto running = std::async(std::launch::async, [&] {
        return PlayWith({"--headless", PathOf(song), "--record", Take()});
    });
    // All eight notes must be held when the signal comes, or the recording would have nothing left
    // to end. The wait also shows that the player is running: without a handler, SIGTERM would end
    // the whole test process.
    ASSERT_TRUE(WaitFor([&] { return NoteOnsOn(outputs_[0], 0x92) == 8; }));
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    const Outcome run = running.get();
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_NE(lines[1].find("(SIGTERM): every note off; the performance is in " + take_),
              std::string::npos)
        << lines[1];
    const FileNotes recorded = NotesInFile(take_);
    // The written note-offs are four seconds away when the signal arrives, so the ends found in
    // the file come from the stop and not from the song.
    EXPECT_EQ(recorded.noteOns.size(), 8u);
    EXPECT_EQ(recorded.unended, 0);
}

TEST_F(HeadlessPracticeTest, ARecordTargetThatCannotTakeTheTakeIsRefusedBeforeTheFirstMessage) {
    AddDevices({"Out"}, {"Keys"});
    const TempFile song(Smf({ChannelOneAtTheStart(), AccompanimentTrack(2)}));
    const std::filesystem::path songPath(song.path());
    const std::string missing = (directory_ / "gone" / "take.mid").string();
    const std::string fifo = (directory_ / "fifo.mid").string();
    // Opening a named pipe for writing normally blocks until someone reads it, so a player that
    // simply opened this target would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dangling = (directory_ / "dangling.mid").string();
    ASSERT_EQ(::symlink("nothing.mid", dangling.c_str()), 0);
    const std::string hardLink = (directory_ / "same.mid").string();
    // The same file under a second name. Comparing paths would not show that recording here
    // overwrites the song.
    ASSERT_EQ(::link(song.path(), hardLink.c_str()), 0);
    // The system walks nodir, which is not there; the path only reads as the song.
    const std::string throughNothing =
        (songPath.parent_path() / "nodir" / ".." / songPath.filename()).string();
    const std::string readOnly = (directory_ / "read-only").string();
    std::filesystem::create_directory(readOnly);
    // Readable and searchable but not writable, so no file can be created inside.
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_exec);
    struct Case {
        std::string record;
        int status;
        std::string message;
    };
    // Targets that would destroy the song are usage errors; those that cannot hold a recording are
    // failures.
    const Case cases[] = {
        {missing, kExitFailure, "cannot record into " + missing + ": No such file or directory"},
        {directory_.string(), kExitFailure,
         "cannot record into " + directory_.string() + ": it is a folder"},
        {song.path(), kExitUsage,
         "--record " + std::string(song.path()) + " would write over the song it plays"},
        {hardLink, kExitUsage, "--record " + hardLink + " would write over the song it plays"},
        {throughNothing, kExitFailure,
         "cannot record into " + throughNothing + ": No such file or directory"},
        {"/dev/full", kExitFailure, "cannot record into /dev/full: it is not a regular file"},
        {"/dev/null", kExitFailure, "cannot record into /dev/null: it is not a regular file"},
        {fifo, kExitFailure, "cannot record into " + fifo + ": it is not a regular file"},
        {dangling, kExitFailure,
         "cannot record into " + dangling + ": it is a symbolic link to nothing"},
        {readOnly + "/take.mid", kExitFailure,
         "cannot record into " + readOnly + "/take.mid: Permission denied"},
    };
    const bool privileged = ::geteuid() == 0; // root writes into any folder
    for (const Case& c : cases) {
        if (privileged && c.record.starts_with(readOnly)) continue;
        SCOPED_TRACE(c.record);
        const Outcome run =
            PlayWith({"--headless", PathOf(song), "--record", QString::fromStdString(c.record)});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "varnel: " + c.message + "\n");
    }
    // All cases share one output, so this single check after the loop covers every refusal.
    EXPECT_TRUE(vm::receivedBy(outputs_[0]).empty());
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_all);
}

// Names from another system need not be UTF-8: the song is read and the take
// written by the bytes of their names, and the lines show those bytes.
TEST_F(HeadlessPracticeTest, ASongAndATakeWhoseNamesAreNotUtf8PlayAndRecord) {
    AddDevices({"Out"}, {"Keys"});
    // The bytes 0xFF and 0xFE occur nowhere in UTF-8. In the take's name, 0xE9 would begin a
    // three-byte character, but a plain dot follows it.
    const std::string songName = (directory_ / "\xff\xfe.mid").string();
    const std::string takeName = (directory_ / "take\xe9.mid").string();
    const Bytes song = Smf({ChannelOneAtTheStart(), AccompanimentTrack(2)});
    std::FILE* file = std::fopen(songName.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(song.data(), 1, song.size(), file);
    std::fclose(file);

    const Outcome run = PlayWith({"--headless", framework::FileNameFromBytes(songName.c_str()),
                                  "--record", framework::FileNameFromBytes(takeName.c_str())});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("Playing " + songName + ": ", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("; the performance is in " + takeName), std::string::npos) << lines[1];
    // Only the two accompaniment notes are recorded. The note on channel 1 belongs to the right
    // hand, and no key is pressed for it.
    EXPECT_EQ(NotesInFile(takeName).noteOns.size(), 2u);
}

TEST_F(HeadlessPracticeTest, ATakeThatFindsTheDiskFullLeavesTheFileThereAsItWas) {
    AddDevices({"Out"}, {"Keys"});
    // Notes enough that the take outgrows the limit below.
    const TempFile song(Smf({ChannelOneAtTheStart(), NotesOn(2, 400)}));
    const std::string old = "an existing song that must survive";
    std::FILE* file = std::fopen(take_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(old.c_str(), file);
    std::fclose(file);

    Outcome full;
    {
        // The limit stands in for a full disk and is confined to this block, so that it covers the
        // player's writing and not the checks that follow.
        const FileSizeLimit fullDisk(512);
        ASSERT_TRUE(fullDisk.Set());
        full = PlayWith({"--headless", PathOf(song), "--record", Take()});
    }

    // The song plays to its end all the same.
    EXPECT_EQ(full.status, kExitFailure);
    const auto lines = Lines(full.out);
    ASSERT_EQ(lines.size(), 2u) << full.out;
    EXPECT_EQ(lines[1].rfind("Played " + std::string(song.path()) + " to its end in ", 0), 0u);
    EXPECT_EQ(full.err, "varnel: cannot write all of " + take_ +
                            " (is the disk full?): the performance was not saved\n");
    std::FILE* kept = std::fopen(take_.c_str(), "rb");
    ASSERT_NE(kept, nullptr);
    char text[64] = {};
    // The buffer is larger than the 34 bytes of the old text, so a file that had grown would give
    // a larger count. Its zero fill also ends the string compared below.
    EXPECT_EQ(std::fread(text, 1, sizeof text, kept), old.size());
    std::fclose(kept);
    EXPECT_EQ(std::string(text), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"take.mid"}) << "the unfinished take is removed";
}

} // namespace

namespace {

// Keeps the order of arrival, which the pedal test depends on. The mask leaves the status and the
// two data bytes.
std::vector<uint32_t> ShortsReceived(uint32_t device) {
    std::vector<uint32_t> shorts;
    for (const auto& received : vm::receivedBy(device))
        if (!received.isLong) shorts.push_back(received.shortMessage & 0xFFFFFF);
    return shorts;
}

} // namespace

TEST_F(HeadlessPracticeTest, TheKeyboardsPedalReachesBothHandsAndComesUpBeforeTheLastSilence) {
    const TempFile song(Smf({MelodyOnChannelFour(), ChannelOneAtTheStart()}));
    AddDevices({"Out"}, {"Keys"});
    auto running = std::async(std::launch::async, [&] {
        return PlayWith({"--headless", PathOf(song), "--count-in", "--keys-channel", "1"});
    });
    // A click of the count-in: note 0x25 = 37 on channel 10 at full velocity. Waiting for it puts
    // the pedal and the keys before the song proper.
    ASSERT_TRUE(WaitFor([&] { return Received(outputs_[0], 0x7F2599); })) << "no count-in";
    // Controller 0x40 = 64 is the sustain pedal, and 0x7F presses it down on channel 1, the
    // channel the player reads.
    EXPECT_TRUE(vm::deliverShort(inputs_[0], 0x7F40B0, 0));
    // A keyboard on channel 3 too: the performer hears of it once.
    EXPECT_TRUE(vm::deliverShort(inputs_[0], 0x503C92, 0));
    // Note 61 on channel 4, a second channel that is not read. The expected error output still has
    // one line, which names channel 3, the first one heard.
    EXPECT_TRUE(vm::deliverShort(inputs_[0], 0x503D93, 0));
    const Outcome run = running.get();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "varnel: Keys arrive on channel 3; Varnel reads channel 1: use "
                       "--keys-channel any (or --keys-channel 3)\n");
    EXPECT_NE(Lines(run.out).at(0).find(", a count-in"), std::string::npos) << run.out;
    const std::vector<uint32_t> shorts = ShortsReceived(outputs_[0]);
    // The position of a message's first arrival, or the size of the list if it never came. A
    // missing message on the left of a "less than" check therefore fails it.
    const auto at = [&](uint32_t message) {
        return std::find(shorts.begin(), shorts.end(), message) - shorts.begin();
    };
    // The + 1 lets two equal positions pass, which happens only when both messages are missing.
    // The next check rules that out, so together they require both, channel 1 first.
    EXPECT_LT(at(0x7F40B0), at(0x7F40B1) + 1) << "pedal down on channel 1";
    EXPECT_LT(at(0x7F40B1), std::ptrdiff_t(shorts.size())) << "pedal down on channel 2";
    // Controller 0x7B = 123 is all notes off. A pedal still down can keep notes ringing through
    // it, so the release has to come first on each hand's channel.
    EXPECT_LT(at(0x0040B0), at(0x007BB0)) << "up before channel 1's all notes off";
    EXPECT_LT(at(0x0040B1), at(0x007BB1)) << "up before channel 2's all notes off";
}
