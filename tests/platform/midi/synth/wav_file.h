#pragma once

// Reads the 16-bit PCM WAV files the synthesizer's file output writes.

#include <cstdint>
#include <string>
#include <vector>

namespace varnel_test {

struct WavFile {
    unsigned sampleRate = 0;
    unsigned channels = 0;
    std::vector<int16_t> samples; // interleaved
};

// Throws std::runtime_error for a file that is not 16-bit PCM WAV.
[[nodiscard]] WavFile readWav(const std::string& path);

// The first frame from `from` on in which any channel is not 0, or the frame count.
[[nodiscard]] size_t firstSoundingFrame(const WavFile& wav, size_t from = 0);

} // namespace varnel_test
