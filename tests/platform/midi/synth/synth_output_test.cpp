// The synthesizer with no audio driver: the test renders, and the sound is
// judged from the samples.

#include "platform/midi/synth/soundfont_search.h"
#include "platform/midi/synth/synth_output.h"
#include "platform/timer/timer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace platform;
using platform::synth_backend::SynthEngine;
using platform::synth_backend::SynthOutput;

class ReturnedHeaders final : public midi_backend::LongMessageSink {
public:
    void longMessageDone(MIDIHDR* header) override {
        std::lock_guard lock(mutex_);
        headers_.push_back(header);
    }
    std::vector<MIDIHDR*> headers() {
        std::lock_guard lock(mutex_);
        return headers_;
    }

private:
    std::mutex mutex_;
    std::vector<MIDIHDR*> headers_;
};

MIDIHDR header(std::vector<uint8_t>& bytes) {
    MIDIHDR made{};
    made.data = bytes.data();
    made.bufferLength = static_cast<uint32_t>(bytes.size());
    return made;
}

class SynthOutputTest : public ::testing::Test {
protected:
    SynthOutputTest()
        : output(std::make_unique<SynthEngine>(
                     synth_backend::findSoundFont("", synth_backend::kSoundFontFolder)),
                 returned) {}

    // Renders as a driver an hour ahead of the senders would: whatever was
    // sent before a render is late for it and starts with its first block,
    // however long the test's threads were held up between renders.
    void render(int frames, float* left, float* right) {
        constexpr int64_t kHourNs = 3'600'000'000'000;
        output.engine().render(frames, left, right, timeGetTimeNs() + kHourNs);
    }

    // The loudest sample of the next `ms` milliseconds.
    float peak(int ms) {
        constexpr int kBlock = SynthEngine::kPeriodFrames;
        float left[kBlock];
        float right[kBlock];
        float loudest = 0;
        const int frames = int(SynthEngine::kSampleRate) * ms / 1000;
        for (int done = 0; done < frames; done += kBlock) {
            render(kBlock, left, right);
            for (int n = 0; n < kBlock; ++n)
                loudest = std::max({loudest, std::fabs(left[n]), std::fabs(right[n])});
        }
        return loudest;
    }

    int program(int channel) {
        int soundFont = 0, bank = 0, preset = 0;
        fluid_synth_get_program(output.engine().synth(), channel, &soundFont, &bank, &preset);
        return preset;
    }

    static constexpr float kAudible = 1e-3f;
    static constexpr float kSilent = 1e-6f;

    ReturnedHeaders returned;
    SynthOutput output;
};

TEST_F(SynthOutputTest, NoteOnSoundsAndItsNoteOffFadesToSilence) {
    EXPECT_LT(peak(50), kSilent);
    ASSERT_TRUE(output.sendShort(0x643C90));
    EXPECT_GT(peak(100), kAudible);
    ASSERT_TRUE(output.sendShort(0x403C80));
    peak(1900); // the piano's release
    EXPECT_LT(peak(100), kSilent);
}

TEST_F(SynthOutputTest, ResetSilencesAtOnceEvenUnderTheSustainPedal) {
    ASSERT_TRUE(output.sendShort(0x7F40B0)); // pedal down
    ASSERT_TRUE(output.sendShort(0x643C90));
    ASSERT_TRUE(output.sendShort(0x643090));
    ASSERT_TRUE(output.sendShort(0x003C90)); // note-off by velocity 0: held by the pedal
    const float playing = peak(100);
    EXPECT_GT(playing, kAudible);
    output.reset();
    // In the next period every voice is gone; only the reverb's tail is left,
    // and it dies away where the pedal would have held the notes for seconds.
    EXPECT_LT(peak(3), playing / 10);
    EXPECT_EQ(fluid_synth_get_active_voice_count(output.engine().synth()), 0);
    peak(1900);
    EXPECT_LT(peak(100), kSilent);

    // The reset lifted the pedal: a new note fades after its note-off.
    ASSERT_TRUE(output.sendShort(0x643C90));
    EXPECT_GT(peak(100), kAudible);
    ASSERT_TRUE(output.sendShort(0x003C80));
    peak(1900);
    EXPECT_LT(peak(100), kSilent);
}

TEST_F(SynthOutputTest, ResetComesAfterWhatWasSentBeforeItAndBeforeWhatFollows) {
    ASSERT_TRUE(output.sendShort(0x643C90));
    output.reset();
    EXPECT_LT(peak(50), kSilent);
    EXPECT_EQ(fluid_synth_get_active_voice_count(output.engine().synth()), 0);
    output.reset();
    ASSERT_TRUE(output.sendShort(0x643C90));
    EXPECT_GT(peak(50), kAudible);
}

// A Stop that finds the queue full, then a Start: the reset silences the
// last note queued before it, and the Start's first note, queued after it
// once a render made room, sounds.
TEST_F(SynthOutputTest, AResetTheFullQueueRefusedStillComesBetweenTheOldAndTheNew) {
    for (uint64_t n = 1; n < SynthEngine::kQueueLength; ++n)
        ASSERT_TRUE(output.sendShort(0x0010B2)); // a controller that changes nothing
    ASSERT_TRUE(output.sendShort(0x643C90));
    ASSERT_FALSE(output.sendShort(0x0010B2));
    output.reset();
    float left[64];
    float right[64];
    render(64, left, right); // takes only part of the queue
    ASSERT_TRUE(output.sendShort(0x643C91));
    peak(20);
    fluid_voice_t* voices[64] = {};
    fluid_synth_get_voicelist(output.engine().synth(), voices, 64, -1);
    int old = 0;
    int started = 0;
    for (fluid_voice_t* voice : voices) {
        if (voice == nullptr || !fluid_voice_is_playing(voice)) continue;
        (fluid_voice_get_channel(voice) == 0 ? old : started) += 1;
    }
    EXPECT_EQ(old, 0);
    EXPECT_GT(started, 0);
}

TEST_F(SynthOutputTest, SystemExclusiveSplitOverBuffersTakesEffectInOrder) {
    ASSERT_TRUE(output.sendShort(0x28C0)); // program 40 on channel 1
    ASSERT_TRUE(output.sendShort(0x28C1));
    peak(3);
    ASSERT_EQ(program(0), 40);

    // General MIDI system on, in two buffers, as a port with small buffers sends it.
    std::vector<uint8_t> first{0xF0, 0x7E, 0x7F};
    std::vector<uint8_t> second{0x09, 0x01, 0xF7};
    MIDIHDR a = header(first);
    MIDIHDR b = header(second);
    output.sendLong(&a);
    output.sendLong(&b);
    EXPECT_EQ(returned.headers(), (std::vector<MIDIHDR*>{&a, &b}));
    ASSERT_TRUE(output.sendShort(0x14C1)); // program 20 on channel 2, after the reset
    peak(3);
    EXPECT_EQ(program(0), 0);
    EXPECT_EQ(program(1), 20);
}

TEST(SysexAssemblerTest, JoinsWholeMessagesAndDropsBrokenOnes) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<std::vector<uint8_t>> whole;
    };
    const Case cases[] = {
        {"one buffer", {{0xF0, 0x01, 0xF7}}, {{0xF0, 0x01, 0xF7}}},
        {"split", {{0xF0, 0x01}, {0x02}, {0x03, 0xF7}}, {{0xF0, 0x01, 0x02, 0x03, 0xF7}}},
        {"two in one buffer",
         {{0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}},
         {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}},
        {"bytes outside a message", {{0x01, 0xF7, 0x90, 0xF0, 0x05, 0xF7}}, {{0xF0, 0x05, 0xF7}}},
        {"timing clock inside", {{0xF0, 0x01, 0xF8, 0x02, 0xF7}}, {{0xF0, 0x01, 0x02, 0xF7}}},
        {"cut off by a status", {{0xF0, 0x01, 0x90, 0x3C, 0xF7}}, {}},
        {"begun again", {{0xF0, 0x01, 0xF0, 0x02, 0xF7}}, {{0xF0, 0x02, 0xF7}}},
    };
    for (const Case& c : cases) {
        synth_backend::SysexAssembler assembler;
        std::vector<std::vector<uint8_t>> whole;
        for (const auto& buffer : c.buffers) {
            assembler.feed(buffer.data(), buffer.size(), [&](const uint8_t* bytes, size_t length) {
                whole.emplace_back(bytes, bytes + length);
            });
        }
        EXPECT_EQ(whole, c.whole) << c.what;
    }

    synth_backend::SysexAssembler assembler;
    std::vector<uint8_t> huge(synth_backend::SysexAssembler::kLongest + 1, 0x11);
    huge.front() = 0xF0;
    huge.back() = 0xF7;
    bool any = false;
    assembler.feed(huge.data(), huge.size(), [&](const uint8_t*, size_t) { any = true; });
    EXPECT_FALSE(any);
}

// Senders on four threads while the audio side renders: every message arrives,
// each sender's in its own order. Each sender strikes every key of its channel
// many times and leaves the even keys down; an organ holds them as long as the
// key is down, so the voices at the end show what arrived last.
TEST_F(SynthOutputTest, MessagesFromOtherThreadsWhileRenderingAllArriveInOrder) {
    constexpr uint32_t kSenders = 4;
    constexpr uint32_t kLowKey = 36;
    constexpr uint32_t kKeys = 48;
    constexpr int kStrikes = 20;
    fluid_synth_set_polyphony(output.engine().synth(), 8192);
    for (uint32_t channel = 0; channel < kSenders; ++channel) {
        ASSERT_TRUE(output.sendShort(0xC0 | channel | 19 << 8)); // church organ
    }
    peak(3);

    std::atomic<bool> sending{true};
    std::thread audio([&] {
        float left[SynthEngine::kPeriodFrames];
        float right[SynthEngine::kPeriodFrames];
        while (sending.load()) render(SynthEngine::kPeriodFrames, left, right);
    });
    auto send = [this](uint32_t message) {
        while (!output.sendShort(message))
            std::this_thread::yield(); // full: the audio side is behind
    };
    std::vector<std::thread> senders;
    for (uint32_t channel = 0; channel < kSenders; ++channel) {
        senders.emplace_back([&, channel] {
            for (int strike = 0; strike < kStrikes; ++strike) {
                for (uint32_t key = kLowKey; key < kLowKey + kKeys; ++key) {
                    send(0x90 | channel | key << 8 | 100 << 16);
                    send(0x80 | channel | key << 8);
                }
            }
            for (uint32_t key = kLowKey; key < kLowKey + kKeys; key += 2)
                send(0x90 | channel | key << 8 | 100 << 16);
        });
    }
    for (auto& sender : senders) sender.join();
    sending.store(false);
    audio.join();
    peak(3);

    std::vector<fluid_voice_t*> voices(16384);
    fluid_synth_get_voicelist(output.engine().synth(), voices.data(), int(voices.size()), -1);
    std::set<std::pair<int, int>> down;
    for (fluid_voice_t* voice : voices) {
        if (voice == nullptr) break;
        if (fluid_voice_is_on(voice))
            down.insert({fluid_voice_get_channel(voice), fluid_voice_get_key(voice)});
    }
    std::set<std::pair<int, int>> expected;
    for (uint32_t channel = 0; channel < kSenders; ++channel) {
        for (uint32_t key = kLowKey; key < kLowKey + kKeys; key += 2)
            expected.insert({channel, key});
    }
    EXPECT_EQ(down, expected);
}

} // namespace
