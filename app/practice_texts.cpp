/*
 * Turns channel numbers, note counts and the clock's summary into short English phrases, returned
 * as plain strings with no state kept between calls. Small helpers word a number, a count of notes
 * or a pair of channels, and the public functions join those pieces into whole lines. Two marks
 * steer the wording: kSoloNoChannel stands for a hand left out, and a 0 in a song's busiest list
 * for an empty place.
 */
#include "app/practice_texts.h"

#include "midi/sync/solo_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace practice {

namespace {

const std::string kDot = " \xC2\xB7 "; // a middle dot between two clauses
// Beats nearer than this to the song position are now.
constexpr double kNow = 0.05;

// The format must hold exactly one conversion for a double; a result longer than 31 characters is
// cut to fit.
std::string Number(double value, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Notes(uint32_t count) {
    if (count == 0) return "no notes";
    return std::to_string(count) + (count == 1 ? " note" : " notes");
}

const char* HandName(Hand hand) {
    return hand == Hand::Right ? "Right" : "Left";
}

// A second channel of 0 means there is none, and equal channels are named once: 4 and 4 give
// "channel 4", 4 and 10 give "channels 4 and 10".
std::string Channels(unsigned first, unsigned second) {
    if (second == 0 || second == first) return "channel " + std::to_string(first);
    return "channels " + std::to_string(first) + " and " + std::to_string(second);
}

} // namespace

std::string ChannelChoice(unsigned channel, const SongChannels* song) {
    std::string text = std::to_string(channel);
    if (!song) return text;
    const uint32_t notes = song->Notes(channel);
    text += kDot + Notes(notes);
    // What a channel without notes would sound like tells nothing.
    if (notes > 0) text += kDot + song->InstrumentName(channel);
    return text;
}

std::string HandLabel(Hand hand, uint16_t channel, uint16_t otherChannel) {
    const std::string name = hand == Hand::Right ? "Right Hand" : "Left Hand";
    if (channel == kSoloNoChannel) return name + " - None";
    const char* keys = otherChannel == kSoloNoChannel ? "every key"
                       : hand == Hand::Right          ? "right of note C3"
                                                      : "left of note C3";
    return name + " (" + keys + ") - MIDI Channel " + std::to_string(channel);
}

std::string Clock(uint64_t microseconds) {
    // Fractions are dropped, not rounded: 125,900,000 microseconds are 125 seconds, shown as
    // "2:05".
    const uint64_t seconds = microseconds / 1000000;
    char text[32];
    if (seconds >= 3600) {
        // 3725 seconds split into 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, giving
        // "1:02:05".
        std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                      static_cast<unsigned long long>(seconds / 3600), unsigned(seconds / 60 % 60),
                      unsigned(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
    }
    return text;
}

std::string PositionLine(const SyncSummary& summary, uint64_t positionMicroseconds,
                         uint64_t lengthMicroseconds) {
    // The clock runs on a little after the last event, until the notes end.
    const uint64_t position = std::min(positionMicroseconds, lengthMicroseconds);
    std::string text = Clock(position) + " / " + Clock(lengthMicroseconds);
    // Musicians count the first beat as 1.
    text += kDot + "beat " + std::to_string(summary.beats + 1);
    const double bpm = summary.BeatsPerMinute();
    // With no tempo above 0 the line ends after the beat, and the practice percentage is left out
    // too.
    if (bpm > 0) {
        text +=
            kDot + Number(bpm, "%.0f") + " BPM (" + std::to_string(summary.tempoPercent) + " %)";
    }
    return text;
}

std::string HandLine(Hand hand, uint16_t channel, const SyncHandSummary& state,
                     const SyncSummary& summary) {
    const std::string text = std::string(HandName(hand)) + ": ";
    if (channel == kSoloNoChannel) return text + "no channel";
    const std::string waiting = state.waiting > 0 ? std::to_string(state.waiting) + " waiting" : "";
    // Without a next note there is no distance to tell, but keys may still be counted as waiting,
    // so that count alone can make up the line.
    if (state.nextNote == kSyncNoNote)
        return text + (waiting.empty() ? "nothing waiting" : waiting);
    const std::string before = waiting.empty() ? text : text + waiting + kDot;
    const double beats = summary.BeatsUntil(state.nextNote);
    // This also keeps "0.0 beats" off the line: a distance of 0.04 becomes "next now", while 0.06
    // passes and prints as 0.1.
    if (std::fabs(beats) < kNow) return before + "next now";
    // A negative distance means the note's time has passed; the sign is turned, so -1.5 reads "1.5
    // beats late".
    if (beats < 0) return before + "next " + Number(-beats, "%.1f") + " beats late";
    return before + "next in " + Number(beats, "%.1f") + " beats";
}

std::string HandsWithoutNotes(const SongChannels& song, uint16_t right, uint16_t left) {
    // One hand with notes keeps the performer busy; no hand at all waits for
    // nothing.
    if (song.Notes(right) > 0 || song.Notes(left) > 0) return {};
    if (right == kSoloNoChannel && left == kSoloNoChannel) return {};
    std::string text = "no notes on ";
    // Both hands being left out returned above, so here exactly one is, and only the other hand's
    // channel is named.
    if (right == kSoloNoChannel || left == kSoloNoChannel) {
        text += right == kSoloNoChannel ? Channels(left, 0) + " (left hand)"
                                        : Channels(right, 0) + " (right hand)";
    } else {
        text += Channels(right, left) + (right == left ? " (both hands)" : " (the hands)");
    }
    // The busiest list is filled from the front: an empty first place means no notes at all, an
    // empty second one that a single channel holds them.
    if (song.busiest[0] == 0) return text + ", nor on any other channel";
    if (song.busiest[1] == 0) return text + "; the notes are on " + Channels(song.busiest[0], 0);
    return text + "; the most are on " + Channels(song.busiest[0], song.busiest[1]);
}

uint8_t SuggestedChannel(const SongChannels& song) {
    constexpr uint8_t kDrumChannel = 10;
    const uint8_t* busiest = song.busiest;
    // The drums give way only when another channel has notes: 10 and 4 suggest 4, 10 and 0 suggest
    // 10, and 4 and 10 keep 4.
    return busiest[0] == kDrumChannel && busiest[1] != 0 ? busiest[1] : busiest[0];
}

} // namespace practice
