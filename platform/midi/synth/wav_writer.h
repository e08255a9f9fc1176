#pragma once

// A 16-bit stereo PCM WAV file, written as the samples come.

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::synth_backend {

class WavWriter {
public:
    // Null file() when the file cannot be made.
    WavWriter(const std::string& path, uint32_t sampleRate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    [[nodiscard]] bool isOpen() const { return file_ != nullptr; }
    // Samples from -1 to 1; louder ones are clipped. Past 4 GiB nothing more is kept.
    // After a write that failed nothing more is written: the file keeps the
    // frames written whole before it, and the header counts those.
    void write(const float* left, const float* right, int frames);
    // Brings the header's lengths up to what was written, so that a program
    // that ends without closing the file still leaves a file that plays.
    void completeHeader();
    // Why a write failed (the system's words), or empty while none has.
    [[nodiscard]] const std::string& failure() const { return failure_; }

private:
    void fail();

    std::FILE* file_ = nullptr;
    uint32_t sampleRate_;
    uint32_t dataBytes_ = 0;
    std::string failure_;
};

} // namespace platform::synth_backend
