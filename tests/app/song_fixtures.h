#pragma once

// Small songs and what a device's output says about them, for the tests of
// the window and of the headless player.

#include "platform/midi/virtual_midi.h"
#include "tests/midi/file/smf_bytes.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

inline void AppendDelta(Bytes& out, uint32_t delta) {
    Bytes groups{uint8_t(delta & 0x7F)};
    while (delta >>= 7) groups.insert(groups.begin(), uint8_t(0x80 | (delta & 0x7F)));
    out.insert(out.end(), groups.begin(), groups.end());
}

// count notes on channel 3 (played as written), each length ticks long and
// gap ticks after the one before.
inline Bytes AccompanimentTrack(int count, uint8_t firstNote = 40, uint32_t gap = 10,
                                uint32_t length = 5) {
    Bytes track;
    for (int i = 0; i < count; ++i) {
        const uint8_t note = uint8_t(firstNote + i % 40);
        AppendDelta(track, i == 0 ? 0 : gap);
        track.insert(track.end(), {0x92, note, 0x50});
        AppendDelta(track, length);
        track.insert(track.end(), {0x82, note, 0x00});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return track;
}

// Channel and note of every note still sounding after these messages; only
// a note's own note-off silences it.
inline std::set<std::pair<uint8_t, uint8_t>>
SoundingNotes(const std::vector<platform::virtual_midi::ReceivedMessage>& received) {
    std::set<std::pair<uint8_t, uint8_t>> sounding;
    for (const auto& message : received) {
        const uint32_t m = message.shortMessage;
        const uint8_t kind = m & 0xF0;
        if (message.isLong || (kind != 0x80 && kind != 0x90)) continue;
        const std::pair<uint8_t, uint8_t> note{uint8_t(m & 0x0F), uint8_t(m >> 8 & 0x7F)};
        if (kind == 0x90 && (m >> 16 & 0x7F) != 0) {
            sounding.insert(note);
        } else {
            sounding.erase(note);
        }
    }
    return sounding;
}
