// The words of practice as the performer reads them.

#include "app/practice_texts.h"
#include "midi/sync/solo_state.h"

#include <gtest/gtest.h>

using namespace practice;

namespace {

// Channel 4 a flute of 812 notes, channel 10 drums, channel 5 one note with
// no program change, channel 6 a program but no notes.
SongChannels Song() {
    // The array counts channels from 0, so index 3 is channel 4, while busiest holds channel
    // numbers from 1. Each entry is a note count and a program, with -1 for no program change.
    SongChannels song;
    song.channels[3] = {812, 73};
    song.channels[9] = {120, 0};
    song.channels[4] = {1, -1};
    song.channels[5] = {0, 40};
    song.busiest[0] = 4;
    song.busiest[1] = 10;
    return song;
}

SyncSummary Playing(uint32_t position, uint16_t resolution = 96) {
    SyncSummary summary;
    summary.songPosition = position;
    // Whole beats only, counted from 0: 960 / 96 gives 10, which the texts show as beat 11.
    summary.beats = position / resolution;
    // Microseconds per quarter note: 60,000,000 / 500,000 gives 120 BPM.
    summary.tempo = 500000;
    summary.tempoPercent = 100;
    summary.resolution = resolution;
    summary.solo = true;
    return summary;
}

} // namespace

TEST(PracticeTexts, AChannelShowsItsNotesAndFirstInstrument) {
    const SongChannels song = Song();
    struct Case {
        unsigned channel;
        // A null pointer stands for no song loaded, and then the text is the bare channel number.
        const SongChannels* song;
        const char* text;
    } cases[] = {
        {4, &song, "4 \u00B7 812 notes \u00B7 Flute"},
        {10, &song, "10 \u00B7 120 notes \u00B7 Percussion"},
        {5, &song, "5 \u00B7 1 note \u00B7 Acoustic Grand Piano"}, // General MIDI's default
        {6, &song, "6 \u00B7 no notes"},
        {16, &song, "16 \u00B7 no notes"},
        {4, nullptr, "4"},
    };
    // Channel 10 reads Percussion whatever its program, and channel 6 keeps quiet about its
    // program because it has no notes.
    for (const Case& c : cases) EXPECT_EQ(ChannelChoice(c.channel, c.song), c.text);
}

TEST(PracticeTexts, TheFormNamesEachHandsChannelAndWhichKeysPlayIt) {
    struct Case {
        Hand hand;
        // The other hand's channel decides the words about keys: with one set, the keyboard is
        // split at C3, even if both hands share a channel; with none, this hand has every key.
        uint16_t channel, other;
        const char* text;
    } cases[] = {
        {Hand::Right, 1, 2, "Right Hand (right of note C3) - MIDI Channel 1"},
        {Hand::Left, 2, 1, "Left Hand (left of note C3) - MIDI Channel 2"},
        {Hand::Right, 4, 2, "Right Hand (right of note C3) - MIDI Channel 4"},
        {Hand::Left, 1, 1, "Left Hand (left of note C3) - MIDI Channel 1"},
        {Hand::Right, 16, kSoloNoChannel, "Right Hand (every key) - MIDI Channel 16"},
        {Hand::Left, kSoloNoChannel, 4, "Left Hand - None"},
        {Hand::Right, kSoloNoChannel, kSoloNoChannel, "Right Hand - None"},
    };
    for (const Case& c : cases) EXPECT_EQ(HandLabel(c.hand, c.channel, c.other), c.text);
}

TEST(PracticeTexts, ThePositionLineCountsFromBeatOneAtTheTempoHeard) {
    // 96 * 24 ticks are 24 whole beats, hence beat 25, and 80 % of 120 BPM is 96.
    SyncSummary slow = Playing(96 * 24);
    slow.tempoPercent = 80;
    SyncSummary fast = Playing(0);
    fast.tempo = 476190; // 126 quarter notes a minute
    fast.tempoPercent = 200;
    SyncSummary noTempo = Playing(0);
    // A tempo of 0 gives no rate to divide by, so the line ends after the beat.
    noTempo.tempo = 0;
    struct Case {
        SyncSummary summary;
        // Both are in microseconds and cut down to whole seconds, not rounded: 65,999,999 shows as
        // 1:05. From an hour on, hours appear too: 3,725 seconds are 1:02:05.
        uint64_t position, length;
        const char* text;
    } cases[] = {
        {Playing(0), 0, 192'000'000, "0:00 / 3:12 \u00B7 beat 1 \u00B7 120 BPM (100 %)"},
        {slow, 65'999'999, 192'000'000, "1:05 / 3:12 \u00B7 beat 25 \u00B7 96 BPM (80 %)"},
        {fast, 0, 3'725'000'000, "0:00 / 1:02:05 \u00B7 beat 1 \u00B7 252 BPM (200 %)"},
        // The last notes ring on after the last event: never past the end.
        {Playing(0), 200'000'000, 192'000'000, "3:12 / 3:12 \u00B7 beat 1 \u00B7 120 BPM (100 %)"},
        {noTempo, 0, 0, "0:00 / 0:00 \u00B7 beat 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PositionLine(c.summary, c.position, c.length), c.text);
    }
}

TEST(PracticeTexts, EachHandSaysWhatWaitsAndWhenTheNextNoteIsDue) {
    const SyncSummary summary = Playing(960); // beat 11
    struct Case {
        Hand hand;
        uint16_t channel;
        // Holds the number of notes waiting and the tick of the next one. Against position 960 at
        // 96 ticks a beat, 144 ticks ahead is 1.5 beats and 48 ticks behind is 0.5 beats late;
        // kSyncNoNote leaves the due time out.
        SyncHandSummary state;
        const char* text;
    } cases[] = {
        {Hand::Right, 1, {2, 960 + 144}, "Right: 2 waiting \u00B7 next in 1.5 beats"},
        {Hand::Left, 2, {0, 960 + 384}, "Left: next in 4.0 beats"},
        {Hand::Right, 1, {1, 960}, "Right: 1 waiting \u00B7 next now"},
        {Hand::Right, 1, {1, 960 - 48}, "Right: 1 waiting \u00B7 next 0.5 beats late"},
        {Hand::Left, 2, {0, kSyncNoNote}, "Left: nothing waiting"},
        {Hand::Left, kSoloNoChannel, {0, kSyncNoNote}, "Left: no channel"},
    };
    for (const Case& c : cases) EXPECT_EQ(HandLine(c.hand, c.channel, c.state, summary), c.text);
}

TEST(PracticeTexts, HandsWithoutNotesNameTheChannelsThatHaveThem) {
    const SongChannels song = Song();
    SongChannels oneChannel;
    // Index 2 is channel 3, the number that busiest names in the next line.
    oneChannel.channels[2].notes = 8;
    oneChannel.busiest[0] = 3;
    // No channel has notes and no busiest one is set, so the text has no channel to suggest.
    const SongChannels silent;
    struct Case {
        const SongChannels* song;
        // The text stays empty when either hand's channel has notes or when both hands are set to
        // none. Otherwise it names the hands' channels, once if they share one, and leaves out a
        // hand without a channel.
        uint16_t right, left;
        const char* text;
    } cases[] = {
        {&song, 4, 10, ""},
        {&song, kSoloNoChannel, kSoloNoChannel, ""},
        // One hand with notes is enough to play.
        {&song, 4, 6, ""},
        {&song, 1, 2,
         "no notes on channels 1 and 2 (the hands); the most are on channels 4 and 10"},
        {&song, 1, 1, "no notes on channel 1 (both hands); the most are on channels 4 and 10"},
        {&song, 2, kSoloNoChannel,
         "no notes on channel 2 (right hand); the most are on channels 4 and 10"},
        {&song, kSoloNoChannel, 6,
         "no notes on channel 6 (left hand); the most are on channels 4 and 10"},
        {&oneChannel, 1, 2, "no notes on channels 1 and 2 (the hands); the notes are on channel 3"},
        {&silent, 1, 2, "no notes on channels 1 and 2 (the hands), nor on any other channel"},
    };
    for (const Case& c : cases) EXPECT_EQ(HandsWithoutNotes(*c.song, c.right, c.left), c.text);
}
