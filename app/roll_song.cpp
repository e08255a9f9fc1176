/*
 * Turns the tracks' MIDI events into one list of notes sorted by start and then pitch. Load
 * rebuilds the list from nothing and takes the pitch range and the longest length from it;
 * FirstFrom and Find search it by halves and so depend on that order. Indexes into the list hold
 * until the next Load.
 */
#include "app/roll_song.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint8_t kFirstRightKey = 60;
constexpr uint32_t kNotSounding = UINT32_MAX;

// Hands' channels count from 1 and the event's from 0. With both hands on channel 1, an event on
// channel 0 goes to the right hand at pitch 60 and to the left at 59.
RollPart PartOf(uint8_t channel, uint8_t pitch, uint16_t right, uint16_t left) {
    const bool isRight = right != 0 && channel + 1 == right;
    const bool isLeft = left != 0 && channel + 1 == left;
    if (isRight && isLeft) return pitch >= kFirstRightKey ? RollPart::Right : RollPart::Left;
    if (isRight) return RollPart::Right;
    if (isLeft) return RollPart::Left;
    return RollPart::Accompaniment;
}

} // namespace

void RollSong::Load(std::span<const std::unique_ptr<CSongTrack>> tracks, uint16_t rightChannel,
                    uint16_t leftChannel) {
    notes_.clear();
    uint32_t songEnd = 0;
    // Where each channel's pitch began sounding, and the note it began.
    std::array<std::array<uint32_t, 128>, 16> sounding;
    for (const auto& track : tracks) {
        // Cleared for each track, so a note is ended only by its own track's events.
        for (auto& channel : sounding) channel.fill(kNotSounding);
        const MidiEvent* events = track->GetEvents();
        uint32_t time = 0;
        for (uint32_t i = 0; i < track->GetCount(); ++i) {
            const MidiEvent& event = events[i];
            // Event times are steps from the event before, so they are summed for skipped events
            // too.
            time += event.time;
            songEnd = std::max(songEnd, time);
            const uint8_t kind = event.status & 0xF0;
            if (kind != 0x80 && kind != 0x90) continue;
            const uint8_t channel = event.status & 0x0F;
            const uint8_t pitch = event.data1 & 0x7F;
            uint32_t& begun = sounding[channel][pitch];
            // A note-off and a new strike both end the sounding note; an off with nothing sounding
            // changes nothing.
            if (begun != kNotSounding) {
                notes_[begun].end = time;
                begun = kNotSounding;
            }
            // A note-on with velocity 0 is a note-off in MIDI.
            if (kind == 0x90 && event.data2 != 0) {
                begun = uint32_t(notes_.size());
                notes_.push_back({time, kNotSounding, pitch,
                                  PartOf(channel, pitch, rightChannel, leftChannel)});
            }
        }
    }
    lowest_ = 127;
    highest_ = 0;
    longest_ = 0;
    for (RollNote& note : notes_) {
        // Waits for the end of the loop over the tracks, as a later track may move the song's end.
        if (note.end == kNotSounding) note.end = std::max(songEnd, note.start);
        lowest_ = std::min(lowest_, note.pitch);
        highest_ = std::max(highest_, note.pitch);
        longest_ = std::max(longest_, note.end - note.start);
    }
    if (notes_.empty()) {
        lowest_ = 60;
        highest_ = 72;
    }
    // Sorted last, because sounding holds indexes into the unsorted list.
    std::stable_sort(notes_.begin(), notes_.end(), [](const RollNote& a, const RollNote& b) {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
}

// Gives the number of notes when none starts that late.
size_t RollSong::FirstFrom(uint32_t songTime) const {
    return size_t(std::lower_bound(notes_.begin(), notes_.end(), songTime,
                                   [](const RollNote& note, uint32_t time) {
                                       return note.start < time;
                                   }) -
                  notes_.begin());
}

size_t RollSong::Find(RollPart part, uint32_t start, uint8_t pitch) const {
    for (size_t i = FirstFrom(start); i < notes_.size() && notes_[i].start == start; ++i)
        if (notes_[i].part == part && notes_[i].pitch == pitch) return i;
    return kNone;
}
