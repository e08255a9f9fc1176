#include "midi/record/performance_writer.h"

#include "midi/file/smf_file.h"
#include "midi/file/smf_writer.h"
#include "midi/file/song_file.h"
#include "midi/file/song_track.h"

#include <algorithm>
#include <bitset>
#include <memory>
#include <string>

namespace {

constexpr unsigned kChannels = 16;
constexpr uint8_t kSysexStatus = 0xF0;
// A user event at the end of the take: the file's writer leaves it out and
// gives its delta to the End of Track that follows, so every track ends when
// the take did, not at its last event.
constexpr uint8_t kTakeEndStatus = 0x01;

struct WrittenTrack {
    std::string name;
    std::vector<MidiEvent> events; // song times of the take
};

bool IsChannelMessage(uint8_t status) {
    return status >= 0x80 && status < kSysexStatus;
}

bool IsNoteOn(const MidiEvent& event) {
    return (event.status & 0xF0) == 0x90 && event.data2 != 0;
}

bool IsNoteOff(const MidiEvent& event) {
    return (event.status & 0xF0) == 0x80 || ((event.status & 0xF0) == 0x90 && event.data2 == 0);
}

void SortByTime(std::vector<MidiEvent>& events) {
    // Stable: events of one step keep the order they went out in.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.time < b.time; });
}

// Notes a channel still sounds at the end of the take stop there.
void EndSoundingNotes(std::vector<MidiEvent>& events, uint8_t channel, uint32_t endTime) {
    std::bitset<128> sounding;
    for (const MidiEvent& event : events) {
        if (IsNoteOn(event)) {
            sounding.set(event.data1 & 0x7F);
        } else if (IsNoteOff(event)) {
            sounding.reset(event.data1 & 0x7F);
        }
    }
    for (unsigned note = 0; note < 128; ++note) {
        if (sounding.test(note))
            events.push_back({endTime, uint8_t(0x80 | channel), uint8_t(note), 0, 0});
    }
}

// Song times to delta times at the writer's division, each converted from its
// own song time so that the remainders never add up.
void ToWriterDeltas(std::vector<MidiEvent>& events, uint16_t division) {
    uint32_t previous = 0;
    for (MidiEvent& event : events) {
        const uint32_t time = uint32_t(uint64_t(event.time) * kSmfWriteDivision / division);
        event.time = time - previous;
        previous = time;
    }
}

std::vector<WrittenTrack> Arrange(const PerformanceTake& take) {
    std::vector<WrittenTrack> tracks(1 + kChannels);
    tracks[0].name = "Tempo";
    // The clock's tempo from the start, unless the song set its own there.
    const bool tempoAtStart =
        std::any_of(take.events.begin(), take.events.end(),
                    [](const MidiEvent& e) { return e.status == 0 && e.time == 0; });
    if (!tempoAtStart) {
        tracks[0].events.push_back({0, 0, uint8_t(take.startTempo >> 16),
                                    uint8_t(take.startTempo >> 8), uint8_t(take.startTempo)});
    }
    uint32_t endTime = take.endTime;
    for (const MidiEvent& event : take.events) {
        endTime = std::max(endTime, event.time);
        if (event.status == 0 || event.status == kSysexStatus) {
            tracks[0].events.push_back(event);
        } else if (IsChannelMessage(event.status)) {
            tracks[1 + (event.status & 0x0F)].events.push_back(event);
        }
    }
    for (unsigned channel = 0; channel < kChannels; ++channel) {
        WrittenTrack& track = tracks[1 + channel];
        track.name = "Channel " + std::to_string(channel + 1);
        SortByTime(track.events);
        EndSoundingNotes(track.events, uint8_t(channel), endTime);
    }
    SortByTime(tracks[0].events);
    std::erase_if(tracks, [](const WrittenTrack& track) { return track.events.empty(); });
    for (WrittenTrack& track : tracks) track.events.push_back({endTime, kTakeEndStatus, 0, 0, 0});
    return tracks;
}

} // namespace

PerformanceWriteResult WritePerformance(const PerformanceTake& take, const char* path) {
    std::vector<WrittenTrack> arranged = Arrange(take);
    const uint16_t division = take.division != 0 ? take.division : kSmfWriteDivision;
    // Made before the file, so that they outlive its list of them.
    std::vector<std::unique_ptr<CSongTrack>> tracks;
    for (WrittenTrack& written : arranged) {
        ToWriterDeltas(written.events, division);
        auto track = std::make_unique<CSongTrack>();
        if (!track->Reserve(uint32_t(written.events.size())))
            return PerformanceWriteResult::writeFailed;
        std::copy(written.events.begin(), written.events.end(), track->EventSlots());
        track->SetCount(uint32_t(written.events.size()));
        tracks.push_back(std::move(track));
    }
    CSongFile file;
    if (!file.Open(path, 'w', 1)) return PerformanceWriteResult::cannotCreate;
    bool whole = true;
    for (size_t i = 0; i < tracks.size(); ++i) {
        file.AddTrack(tracks[i].get());
        // The name begins the track's chunk; its events follow in it.
        whole = file.WriteMeta(tracks[i].get(), kMetaTrackName,
                               reinterpret_cast<const uint8_t*>(arranged[i].name.c_str()), 0) &&
                file.WriteTrack(tracks[i].get()) && whole;
    }
    whole = file.Close() && whole;
    return whole ? PerformanceWriteResult::written : PerformanceWriteResult::writeFailed;
}
