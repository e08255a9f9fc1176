#include "platform/midi/synth/wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace platform::synth_backend {
namespace {

constexpr uint16_t kChannels = 2;
constexpr uint16_t kBytesPerSample = 2;
constexpr long kHeaderBytes = 44;
// The lengths are 32 bits: a file stops growing at 4 GiB, six hours of sound.
constexpr uint32_t kLongestData = 0xFFFFFFFFu - uint32_t(kHeaderBytes);

template <size_t N>
void putLittle(std::array<uint8_t, N>& bytes, size_t at, uint32_t value, int width) {
    for (int n = 0; n < width; ++n) bytes[at + n] = uint8_t(value >> (8 * n));
}

// Scales both sides by 32767, so -1 gives -32767 and -32768 never occurs; 2.0 is clamped to 1 and
// gives 32767.
int16_t pcm(float sample) {
    return int16_t(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

WavWriter::WavWriter(const std::string& path, uint32_t sampleRate)
    : file_(std::fopen(path.c_str(), "wb")), sampleRate_(sampleRate) {
    // Unbuffered: what a write reports written is in the file, and an error
    // is seen by the write that meets it, not by a later flush.
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
    completeHeader();
}

WavWriter::~WavWriter() {
    if (file_ == nullptr) return;
    completeHeader();
    std::fclose(file_);
}

void WavWriter::write(const float* left, const float* right, int frames) {
    if (file_ == nullptr || !failure_.empty()) return;
    constexpr int kChunk = 256;
    std::array<int16_t, kChunk * kChannels> interleaved{};
    for (int done = 0; done < frames; done += kChunk) {
        const int count = std::min(kChunk, frames - done);
        for (int n = 0; n < count; ++n) {
            interleaved[2 * n] = pcm(left[done + n]);
            interleaved[2 * n + 1] = pcm(right[done + n]);
        }
        const size_t samples = size_t(count) * kChannels;
        if (kLongestData - dataBytes_ < samples * kBytesPerSample) return;
        const size_t written = std::fwrite(interleaved.data(), kBytesPerSample, samples, file_);
        // Whole frames only: half of one would swap the channels after it.
        dataBytes_ += uint32_t(written / kChannels * kChannels * kBytesPerSample);
        if (written != samples) {
            fail();
            return;
        }
    }
}

void WavWriter::fail() {
    failure_ = std::strerror(errno);
    completeHeader();
}

void WavWriter::completeHeader() {
    if (file_ == nullptr) return;
    std::array<uint8_t, kHeaderBytes> header{'R', 'I', 'F', 'F', 0,   0,   0,         0,
                                             'W', 'A', 'V', 'E', 'f', 'm', 't',       ' ',
                                             16,  0,   0,   0,   1,   0,   kChannels, 0};
    putLittle(header, 4, uint32_t(kHeaderBytes - 8) + dataBytes_, 4);
    putLittle(header, 24, sampleRate_, 4);
    putLittle(header, 28, sampleRate_ * kChannels * kBytesPerSample, 4);
    putLittle(header, 32, kChannels * kBytesPerSample, 2);
    putLittle(header, 34, 8 * kBytesPerSample, 2);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    putLittle(header, 40, dataBytes_, 4);
    // After a failed write the frames counted end the file's data.
    std::fseek(file_, 0, SEEK_SET);
    const bool written = std::fwrite(header.data(), 1, header.size(), file_) == header.size();
    std::fseek(file_, kHeaderBytes + long(dataBytes_), SEEK_SET);
    if (!written && failure_.empty()) failure_ = std::strerror(errno);
}

} // namespace platform::synth_backend
