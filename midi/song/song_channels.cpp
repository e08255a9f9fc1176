/*
 * Walks each track once, adding up event times into song times, and tallies for each channel its
 * sounding note-ons and its earliest program change. A pass over the finished tallies then ranks
 * the two busiest channels. The accessors take channels counted from 1, while the array and the
 * status nibble count from 0.
 */
#include "midi/song/song_channels.h"

#include "midi/song/gm_instruments.h"

namespace {

constexpr unsigned kDrumChannel = 10;

} // namespace

uint32_t SongChannels::Notes(unsigned channel) const {
    return channel >= 1 && channel <= kMidiChannels ? channels[channel - 1].notes : 0;
}

const char* SongChannels::InstrumentName(unsigned channel) const {
    if (channel < 1 || channel > kMidiChannels) return "";
    if (channel == kDrumChannel) return "Percussion";
    const int16_t program = channels[channel - 1].firstProgram;
    return GmInstrumentName(program < 0 ? 0 : uint8_t(program));
}

SongChannels AnalyseSongChannels(std::span<const std::unique_ptr<CSongTrack>> tracks) {
    SongChannels song;
    // The song time of the change held in firstProgram; it means nothing while that is -1, so
    // firstProgram is tested first.
    uint32_t programTime[kMidiChannels] = {};
    for (const std::unique_ptr<CSongTrack>& track : tracks) {
        if (!track) continue;
        const MidiEvent* events = track->GetEvents();
        uint32_t time = 0;
        for (uint32_t i = 0; i < track->GetCount(); ++i) {
            const MidiEvent& event = events[i];
            // Event times are relative to the event before, so events of no interest here must be
            // added too.
            time += event.time;
            ChannelUse& use = song.channels[event.status & 0x0F];
            switch (event.status & 0xF0) {
            case 0x90:
                if (event.data2 != 0) ++use.notes;
                break;
            case 0xC0: {
                uint32_t& earliest = programTime[event.status & 0x0F];
                // Strictly earlier: on a tie the earlier track's change stays.
                if (use.firstProgram < 0 || time < earliest) {
                    earliest = time;
                    use.firstProgram = int16_t(event.data1 & 0x7F);
                }
                break;
            }
            default:
                break;
            }
        }
    }
    for (unsigned channel = 1; channel <= kMidiChannels; ++channel) {
        const uint32_t notes = song.Notes(channel);
        if (notes == 0) continue;
        // Strictly more, so a tie leaves the lower channel ahead. With 5, 9 and 7 notes on
        // channels 1 to 3, the pair goes {1, 0}, {2, 1}, {2, 3}.
        if (song.busiest[0] == 0 || notes > song.Notes(song.busiest[0])) {
            song.busiest[1] = song.busiest[0];
            song.busiest[0] = uint8_t(channel);
        } else if (song.busiest[1] == 0 || notes > song.Notes(song.busiest[1])) {
            song.busiest[1] = uint8_t(channel);
        }
    }
    return song;
}
