// The WAV writer on a disk that fills: a file size limit stands for it, and
// lifting the limit for space that comes free again.

#include "file_size_limit.h"
#include "platform/midi/synth/wav_writer.h"
#include "wav_file.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::synth_backend::WavWriter;
using varnel_test::FileSizeLimit;
namespace fs = std::filesystem;

// A write that stops part-way (the disk full) ends the file there: the
// header counts the whole frames that reached it, nothing is written after,
// even once there is room again, and the writer says why.
TEST(WavWriterTest, AFailedWriteEndsTheFileAtTheLastWholeFrameAndIsSaid) {
    const fs::path path =
        fs::temp_directory_path() / ("varnel-wav-" + std::to_string(getpid()) + ".wav");
    constexpr int kFrames = 1000;
    const std::vector<float> left(kFrames, 0.5f);
    const std::vector<float> right(kFrames, -0.25f);
    {
        FileSizeLimit limit;
        WavWriter wav(path.string(), 48000);
        ASSERT_TRUE(wav.isOpen());
        wav.write(left.data(), right.data(), kFrames);
        EXPECT_EQ(wav.failure(), "");
        // Room for 44 + 4000 bytes and then 1001 more: a frame and a quarter of one.
        limit.Set(44 + 4 * kFrames + 1001);
        wav.write(left.data(), right.data(), kFrames);
        EXPECT_EQ(wav.failure(), "File too large");
        limit.Lift();
        wav.write(left.data(), right.data(), kFrames);
        wav.completeHeader();
    }
    const varnel_test::WavFile read = varnel_test::readWav(path.string());
    ASSERT_EQ(read.samples.size(), size_t(2 * (kFrames + 250)));
    for (size_t frame = 0; frame < read.samples.size() / 2; ++frame) {
        ASSERT_EQ(read.samples[2 * frame], 16384) << frame;
        ASSERT_EQ(read.samples[2 * frame + 1], -8192) << frame;
    }
    fs::remove(path);
}

} // namespace
