#pragma once

// A dense General MIDI song made on the fly, millisecond by millisecond: fifteen
// melodic channels strike a six-note chord every 100 ms and hold it for 200 ms,
// and the drums hit twice every 50 ms. About 180 notes sound at once, near
// FluidSynth's default polyphony of 256: a render as busy as songs get.

#include <cstdint>
#include <vector>

namespace varnel_bench {

// The program changes that open the song.
inline std::vector<uint32_t> denseSongStart() {
    std::vector<uint32_t> messages;
    for (uint32_t channel = 0; channel < 16; ++channel) {
        if (channel != 9) messages.push_back(0xC0 | channel | (channel * 8 + 1) % 128 << 8);
    }
    return messages;
}

// The messages due at millisecond `ms`.
inline std::vector<uint32_t> denseSongAt(uint64_t ms) {
    std::vector<uint32_t> messages;
    constexpr uint32_t kChord[] = {0, 4, 7, 12, 16, 19};
    for (uint32_t channel = 0; channel < 16; ++channel) {
        if (channel == 9) {
            if (ms % 50 == 0) {
                messages.push_back(0x99 | 36 << 8 | 100 << 16);
                messages.push_back(0x99 | 42 << 8 | 80 << 16);
            }
            continue;
        }
        // The channels take turns, so the chords do not all fall in one millisecond.
        const uint64_t phase = (ms + channel * 6) % 100;
        const uint64_t chord = (ms + channel * 6) / 100;
        const uint32_t root = 36 + channel * 2 + uint32_t(chord % 5);
        if (phase != 0) continue;
        for (uint32_t interval : kChord) {
            messages.push_back(0x90 | channel | (root + interval) << 8 | 90 << 16);
            if (chord >= 2) {
                const uint32_t oldRoot = 36 + channel * 2 + uint32_t((chord - 2) % 5);
                messages.push_back(0x80 | channel | (oldRoot + interval) << 8);
            }
        }
    }
    return messages;
}

} // namespace varnel_bench
