// Messages sent with a time, placed by the synthesizer at their frames: the
// test renders as a driver that is always on time would, faster than real
// time, and tells each render when it began, so that a time stands for one
// frame and the sound shows where each message went.

#include "platform/midi/synth/soundfont_search.h"
#include "platform/midi/synth/synth_output.h"
#include "platform/timer/timer.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace platform;
using platform::synth_backend::SynthEngine;
using platform::synth_backend::SynthOutput;

class DroppedHeaders final : public midi_backend::LongMessageSink {
public:
    void longMessageDone(MIDIHDR* /*header*/) override {}
};

constexpr uint32_t kOrgan = 0x13C0; // program 19 on channel 1: sounds as long as the key is down
constexpr int kBlock = 64;

uint32_t noteOn(uint32_t key) {
    return 0x90 | key << 8 | 100 << 16;
}

uint32_t noteOff(uint32_t key) {
    return 0x80 | key << 8;
}

// The synthesizer, rendered by a driver that is always on time.
class TimedRender {
public:
    explicit TimedRender(int bufferFrames = SynthEngine::kPeriodFrames)
        : buffer(bufferFrames), output(std::make_unique<SynthEngine>(synth_backend::findSoundFont(
                                           "", synth_backend::kSoundFontFolder)),
                                       headers) {}

    // Renders up to `frame`, or past it to the end of a buffer, each buffer
    // beginning when its first frame is due; keeps the loudness of each frame.
    void renderTo(int64_t frame) {
        std::vector<float> left(static_cast<size_t>(buffer));
        std::vector<float> right(static_cast<size_t>(buffer));
        while (rendered() < frame) {
            output.engine().render(buffer, left.data(), right.data(), timeOf(rendered()));
            for (int n = 0; n < buffer; ++n)
                loudness.push_back(std::max(std::fabs(left[n]), std::fabs(right[n])));
        }
    }

    [[nodiscard]] int64_t rendered() const { return int64_t(loudness.size()); }

    // The middle of the time that sounds at `frame`: the synthesizer's
    // latency is one buffer.
    [[nodiscard]] int64_t dueAt(int64_t frame) const {
        return start + std::llround((double(frame - buffer) + 0.5) * kNsPerFrame);
    }

    // The first frame that is not silent, or -1. FluidSynth's effects keep
    // a little noise against denormal numbers, far below this.
    [[nodiscard]] int64_t onset() const {
        constexpr float kSilent = 1e-6f;
        const auto first = std::find_if(loudness.begin(), loudness.end(),
                                        [](float loud) { return loud > kSilent; });
        return first == loudness.end() ? -1 : first - loudness.begin();
    }

    // Whether a voice sounds the key on channel 1; `held`: with its key down.
    [[nodiscard]] bool sounds(int key, bool held) {
        std::vector<fluid_voice_t*> voices(256);
        fluid_synth_get_voicelist(synth(), voices.data(), int(voices.size()), -1);
        for (fluid_voice_t* voice : voices) {
            if (voice == nullptr) break;
            if (fluid_voice_get_channel(voice) == 0 && fluid_voice_get_key(voice) == key &&
                fluid_voice_is_playing(voice) && (!held || fluid_voice_is_on(voice)))
                return true;
        }
        return false;
    }

    [[nodiscard]] fluid_synth_t* synth() { return output.engine().synth(); }

    static constexpr double kNsPerFrame = 1e9 / SynthEngine::kSampleRate;
    const int buffer;
    // An hour ahead of the real time: a message sent without a time is late
    // for every render, and goes in the next block.
    const int64_t start = timeGetTimeNs() + 3'600'000'000'000;
    DroppedHeaders headers;
    SynthOutput output;

private:
    [[nodiscard]] int64_t timeOf(int64_t frame) const {
        return start + std::llround(double(frame) * kNsPerFrame);
    }

    std::vector<float> loudness;
};

// Where a piano note first sounds when it starts with a block.
int64_t ownOnset() {
    TimedRender render;
    EXPECT_TRUE(render.output.sendShortAt(noteOn(60), render.dueAt(0)));
    render.renderTo(2048);
    return render.onset();
}

TEST(SynthPlacement, ANoteSoundsFromTheStartOfTheBlockThatHoldsItsFrame) {
    const int64_t own = ownOnset();
    ASSERT_GE(own, 0);
    ASSERT_LT(own, kBlock);
    struct Case {
        const char* what;
        int buffer;
        int64_t frame;
        int64_t laterFrameSentFirst; // a note due later, sent before it; 0 for none
    };
    const Case cases[] = {
        {"a block's last frame", 128, 63, 0},
        {"the next block's first", 128, 64, 0},
        {"in the second block of a buffer", 128, 200, 0},
        {"many buffers on", 128, 4095, 0},
        {"sent after a note due later", 128, 500, 3000},
        {"buffers that end inside a block", 100, 1000, 0},
        {"a block that begins in one buffer of 100 and ends in the next", 100, 1090, 0},
    };
    for (const Case& c : cases) {
        TimedRender render(c.buffer);
        if (c.laterFrameSentFirst != 0) {
            ASSERT_TRUE(render.output.sendShortAt(noteOn(72), render.dueAt(c.laterFrameSentFirst)));
        }
        ASSERT_TRUE(render.output.sendShortAt(noteOn(60), render.dueAt(c.frame)));
        render.renderTo(c.frame + 2048);
        EXPECT_EQ(render.onset(), c.frame / kBlock * kBlock + own) << c.what;
    }
}

TEST(SynthPlacement, ALateNoteSoundsFromTheNextBlockMade) {
    const int64_t own = ownOnset();
    struct Case {
        const char* what;
        int buffer;
        int64_t renderedBefore;
        int64_t frame;
        int64_t firstBlock; // the first block made after the note was sent
    };
    const Case cases[] = {
        {"due in the buffer just made", 128, 1024, 1000, 1024},
        {"due a second before", 128, 1024, -48000, 1024},
        {"after a buffer that ends inside a block", 100, 1000, 900, 1024},
    };
    for (const Case& c : cases) {
        TimedRender render(c.buffer);
        render.renderTo(c.renderedBefore);
        ASSERT_EQ(render.rendered(), c.renderedBefore) << c.what;
        ASSERT_TRUE(render.output.sendShortAt(noteOn(60), render.dueAt(c.frame)));
        render.renderTo(c.renderedBefore + 2048);
        EXPECT_EQ(render.onset(), c.firstBlock + own) << c.what;
    }
}

// Two messages for one key on the organ: the one that came last in time
// decides whether the key is down at the end.
TEST(SynthPlacement, MessagesGoInTheOrderOfTheirTimesAndOfTheirSendingAtEqualTimes) {
    struct Sent {
        uint32_t message;
        int64_t frame;
    };
    struct Case {
        const char* what;
        Sent first, second;
        bool heldAtTheEnd;
    };
    const Case cases[] = {
        {"on, then off, at one time", {noteOn(60), 640}, {noteOff(60), 640}, false},
        {"off, then on, at one time", {noteOff(60), 640}, {noteOn(60), 640}, true},
        {"on, then off due before it", {noteOn(60), 700}, {noteOff(60), 640}, true},
        {"on, then off due in the same block after it",
         {noteOn(60), 650},
         {noteOff(60), 640},
         true},
    };
    for (const Case& c : cases) {
        TimedRender render;
        ASSERT_TRUE(render.output.sendShort(kOrgan));
        ASSERT_TRUE(render.output.sendShortAt(c.first.message, render.dueAt(c.first.frame)));
        ASSERT_TRUE(render.output.sendShortAt(c.second.message, render.dueAt(c.second.frame)));
        render.renderTo(2048);
        EXPECT_EQ(render.sounds(60, true), c.heldAtTheEnd) << c.what;
    }
}

TEST(SynthPlacement, CancelPlaysWhatIsDueAndTheWaitingNoteOffsAndDropsTheRest) {
    TimedRender render;
    SynthOutput& output = render.output;
    ASSERT_TRUE(output.sendShort(kOrgan));
    ASSERT_TRUE(output.sendShortAt(noteOn(60), render.dueAt(0)));
    ASSERT_TRUE(output.sendShortAt(noteOn(62), render.dueAt(0)));
    render.renderTo(1024);
    ASSERT_TRUE(render.sounds(60, true));
    ASSERT_TRUE(render.sounds(62, true));
    ASSERT_TRUE(output.sendShortAt(noteOff(60), render.dueAt(20000)));
    ASSERT_TRUE(output.sendShortAt(0x003E90, render.dueAt(20000))); // 62 off, by velocity 0
    ASSERT_TRUE(output.sendShortAt(noteOn(64), render.dueAt(20000)));
    ASSERT_TRUE(output.sendShortAt(0x7F40B0, render.dueAt(20000))); // the pedal down
    EXPECT_TRUE(output.hasScheduled());
    // Due by the cancel, though not yet played: they stay.
    ASSERT_TRUE(output.sendShort(noteOn(69)));
    ASSERT_TRUE(output.sendShortAt(noteOn(71), timeGetTimeNs()));

    output.cancelScheduled();
    ASSERT_TRUE(output.sendShortAt(noteOn(67), render.dueAt(30000))); // after the cancel: it stays
    render.renderTo(1024 + 128);
    EXPECT_FALSE(render.sounds(60, true));
    EXPECT_FALSE(render.sounds(62, true));
    EXPECT_TRUE(render.sounds(69, true));
    EXPECT_TRUE(render.sounds(71, true));
    EXPECT_TRUE(output.hasScheduled());
    render.renderTo(40000);
    EXPECT_FALSE(render.sounds(64, false));
    EXPECT_TRUE(render.sounds(67, true));
    int pedal = -1;
    fluid_synth_get_cc(render.synth(), 0, 64, &pedal);
    EXPECT_EQ(pedal, 0);
    EXPECT_FALSE(output.hasScheduled());
}

TEST(SynthPlacement, ANoteWaitingForItsTimeNeverSoundsAfterAReset) {
    TimedRender render;
    ASSERT_TRUE(render.output.sendShortAt(noteOn(60), render.dueAt(10000)));
    render.renderTo(1024);
    render.output.reset();
    render.renderTo(20000);
    EXPECT_EQ(render.onset(), -1);
    EXPECT_FALSE(render.output.hasScheduled());
}

TEST(SynthPlacement, ScheduledUntilTheLastTimedMessageIsPlayed) {
    TimedRender render;
    SynthOutput& output = render.output;
    EXPECT_FALSE(output.hasScheduled());
    ASSERT_TRUE(output.sendShort(noteOn(60))); // without a time: not scheduled
    EXPECT_FALSE(output.hasScheduled());
    // Timing clocks, sent ahead all the time, mean nothing to a synthesizer.
    ASSERT_TRUE(output.sendShortAt(0xF8, render.dueAt(5000)));
    EXPECT_FALSE(output.hasScheduled());
    ASSERT_TRUE(output.sendShortAt(noteOn(64), render.dueAt(1000)));
    ASSERT_TRUE(output.sendShortAt(noteOn(67), render.dueAt(3000)));
    EXPECT_TRUE(output.hasScheduled());
    render.renderTo(2048);
    EXPECT_TRUE(output.hasScheduled());
    render.renderTo(2944); // the block that holds 3000 is not made yet
    EXPECT_TRUE(output.hasScheduled());
    render.renderTo(3072);
    EXPECT_FALSE(output.hasScheduled());
}

// General MIDI System On sets every program back to 0.
TEST(SynthPlacement, SystemExclusiveGoesAtOnceBeforeWhatIsDueLater) {
    TimedRender render;
    auto program = [&render] {
        int soundFont = 0, bank = 0, preset = 0;
        fluid_synth_get_program(render.synth(), 0, &soundFont, &bank, &preset);
        return preset;
    };
    ASSERT_TRUE(render.output.sendShort(0x28C0)); // program 40
    render.renderTo(256);
    ASSERT_EQ(program(), 40);
    ASSERT_TRUE(render.output.sendShortAt(0x14C0, render.dueAt(3000))); // program 20
    std::vector<uint8_t> systemOn{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    MIDIHDR header{};
    header.data = systemOn.data();
    header.bufferLength = uint32_t(systemOn.size());
    render.output.sendLong(&header);
    render.renderTo(1024);
    EXPECT_EQ(program(), 0);
    render.renderTo(4096);
    EXPECT_EQ(program(), 20);
}

} // namespace
