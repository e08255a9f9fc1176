/*
 * Works out the events that put a synthesizer into the state the song has reached at a given time.
 * SongChase keeps, for every channel and kind of state, the latest setting before start and notes
 * which kinds change inside the passage. It then sends the tempo, the power-on values and the kept
 * settings, in that order. The scans stop at the first event beyond their limit, so they need each
 * track's events in time order.
 */
#include "midi/song/song_chase.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr uint32_t kDefaultTempo = 500000;
constexpr uint8_t kFirstChannelMode = 120;
// Per channel: the controllers below the channel mode messages, then the
// program and the pitch bend.
constexpr unsigned kProgram = kFirstChannelMode;
constexpr unsigned kBend = kFirstChannelMode + 1;
// Slots 0 to 119 are controllers, 120 the program and 121 the bend: 122 a channel.
constexpr unsigned kKinds = kFirstChannelMode + 2;

// Where each state was last set, in the merge's order.
struct Setting {
    uint32_t time = 0;
    uint32_t track = 0;
    uint32_t index = 0;
    MidiEvent event{};
    bool set = false;
    bool changedInPassage = false;

    // Time decides first, then the track, then the place within the track, so events at one tick
    // still have a fixed order.
    bool Before(const Setting& other) const {
        if (time != other.time) return time < other.time;
        if (track != other.track) return track < other.track;
        return index < other.index;
    }
};

// The slot of the state an event sets, or -1 for what is not chased: notes, pressure, channel mode
// and system messages.
int KindOf(const MidiEvent& event) {
    switch (event.status & 0xF0) {
    case 0xB0:
        return event.data1 < kFirstChannelMode ? event.data1 : -1;
    case 0xC0:
        return kProgram;
    case 0xE0:
        return kBend;
    default:
        return -1;
    }
}

// What a General MIDI synthesizer holds after a reset.
MidiEvent PowerOn(uint8_t channel, unsigned kind) {
    if (kind == kProgram) return {0, uint8_t(0xC0 | channel), 0, 0, 0};
    // Low byte 0x00 and high byte 0x40 make 0x40 * 128 = 8192, the bend's centre.
    if (kind == kBend) return {0, uint8_t(0xE0 | channel), 0x00, 0x40, 0};
    uint8_t value = 0;
    if (kind == 7) value = 100;
    if (kind == 8 || kind == 10) value = 64;
    if (kind == 11) value = 127;
    return {0, uint8_t(0xB0 | channel), uint8_t(kind), value, 0};
}

// High byte first: 500000 is 0x07A120, stored as 0x07, 0xA1, 0x20.
MidiEvent TempoEvent(uint32_t tempo) {
    return {0, 0, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)};
}

} // namespace

std::vector<MidiEvent> SongChase(std::span<const CSongTrack* const> tracks, uint32_t start,
                                 uint32_t end) {
    std::vector<std::array<Setting, kKinds>> channels(16);
    Setting tempo;
    tempo.event = TempoEvent(kDefaultTempo);
    for (uint32_t t = 0; t < tracks.size(); ++t) {
        uint32_t count = tracks[t]->GetCount();
        const std::unique_ptr<MidiEvent[]> events = tracks[t]->CopyEvents(0, count);
        for (uint32_t i = 0; i < count && events[i].time < end; ++i) {
            const MidiEvent& event = events[i];
            const Setting here{event.time, t, i, event, true, false};
            if (event.status == 0) {
                // The default tempo stands at time 0, track 0, index 0. The test is "not before"
                // so that a tempo event in that very place still replaces it.
                if (MidiEventTempo(event) != 0 && event.time < start && !here.Before(tempo))
                    tempo = here;
                continue;
            }
            const int kind = KindOf(event);
            if (kind < 0) continue;
            Setting& setting = channels[event.status & 0x0F][unsigned(kind)];
            // An event exactly at start counts as a change within the passage, not as a setting
            // made before it.
            if (event.time >= start) {
                setting.changedInPassage = true;
            } else if (!here.Before(setting) || !setting.set) {
                setting = here;
            }
        }
    }
    tempo.event.time = 0;
    std::vector<MidiEvent> chase{tempo.event};
    for (uint8_t channel = 0; channel < 16; ++channel) {
        for (unsigned kind = 0; kind < kKinds; ++kind) {
            const Setting& setting = channels[channel][kind];
            // A kind set before start needs no power-on value, as its own setting follows below.
            if (!setting.set && setting.changedInPassage) chase.push_back(PowerOn(channel, kind));
        }
    }
    std::vector<const Setting*> known;
    for (const auto& channel : channels) {
        for (const Setting& setting : channel)
            if (setting.set) known.push_back(&setting);
    }
    // Sorted across all channels and kinds, since walking the slots gives controller order, not
    // playing order.
    std::sort(known.begin(), known.end(),
              [](const Setting* a, const Setting* b) { return a->Before(*b); });
    for (const Setting* setting : known) {
        MidiEvent event = setting->event;
        event.time = 0;
        chase.push_back(event);
    }
    return chase;
}

MidiEvent SongOpeningTempo(std::span<const CSongTrack* const> tracks) {
    MidiEvent opening = TempoEvent(kDefaultTempo);
    for (const CSongTrack* track : tracks) {
        const MidiEvent* events = track->GetEvents();
        // Each match overwrites the one before, so a later track wins over an earlier one.
        for (uint32_t i = 0; i < track->GetCount() && events[i].time == 0; ++i) {
            if (events[i].status == 0 && MidiEventTempo(events[i]) != 0) opening = events[i];
        }
    }
    return opening;
}
