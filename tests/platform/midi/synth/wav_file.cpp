/*
 * Loads a whole WAV file into memory and walks its chunks, taking the format from one and the
 * samples from another and passing over the rest. firstSoundingFrame divides by the channel count,
 * so it relies on readWav refusing a file with none.
 */
#include "wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace varnel_test {
namespace {

// Builds a little-endian number: 80 BB 00 00 gives 0xBB80, which is 48000. The cast to uint8_t
// stops a negative char from spreading its sign bits, and at() throws if the file ends too early.
uint32_t little(const std::vector<char>& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t n = 0; n < width; ++n) value |= uint32_t(uint8_t(bytes.at(at + n))) << (8 * n);
    return value;
}

} // namespace

WavFile readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that cannot be opened reads as empty and is refused here too.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        throw std::runtime_error(path + " is not a WAV file");
    }
    WavFile wav;
    bool pcm16 = false;
    for (size_t chunk = 12; chunk + 8 <= bytes.size();) {
        const uint32_t length = little(bytes, chunk + 4, 4);
        const size_t body = chunk + 8;
        if (std::memcmp(bytes.data() + chunk, "fmt ", 4) == 0) {
            // Format tag 1 means plain PCM; the bits per sample stand 14 bytes into the chunk.
            pcm16 = little(bytes, body, 2) == 1 && little(bytes, body + 14, 2) == 16;
            wav.channels = little(bytes, body + 2, 2);
            wav.sampleRate = little(bytes, body + 4, 4);
        } else if (std::memcmp(bytes.data() + chunk, "data", 4) == 0) {
            // A data length beyond the end of the file is cut to the bytes present; the loop
            // condition keeps body within the file, so end is never below it.
            const size_t end = std::min<size_t>(body + length, bytes.size());
            wav.samples.resize((end - body) / 2);
            std::memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * 2);
        }
        // Chunks are padded to an even length: one of 5 bytes is followed by the next after 6.
        chunk = body + length + (length & 1);
    }
    if (!pcm16 || wav.channels == 0) throw std::runtime_error(path + " is not 16-bit PCM");
    return wav;
}

size_t firstSoundingFrame(const WavFile& wav, size_t from) {
    const size_t frames = wav.samples.size() / wav.channels;
    for (size_t frame = from; frame < frames; ++frame) {
        for (unsigned channel = 0; channel < wav.channels; ++channel) {
            if (wav.samples[frame * wav.channels + channel] != 0) return frame;
        }
    }
    return frames;
}

} // namespace varnel_test
