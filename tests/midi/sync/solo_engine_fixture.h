#pragma once

#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_step.h"
#include "platform/midi/virtual_midi.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace solo_fixture {

using namespace platform;
namespace vm = platform::virtual_midi;

struct SongNote {
    uint32_t time; // absolute ticks
    uint32_t message;
};

struct Key {
    uint32_t position; // queued just before the step that reaches this position
    uint32_t message;
};

constexpr uint32_t On(uint8_t channelStatus, uint8_t note, uint8_t velocity) {
    return channelStatus | uint32_t(note) << 8 | uint32_t(velocity) << 16;
}

// An output port and an input port wired by hand around a virtual output
// device, stepped the way the clock steps a port that carries a solo state.
class SoloEngine {
public:
    explicit SoloEngine(uint16_t shift, uint16_t rightChannel = 1, uint16_t leftChannel = 2) {
        vm::useOnlyVirtualDevices();
        device_ = vm::createOutput("solo engine out");
        EXPECT_EQ(midiOutOpen(&out_.device, device_, nullptr, 0), MMSYSERR_NOERROR);
        out_.queueSize = 4096;
        songQueue_.resize(out_.queueSize + 1);
        out_.queue = songQueue_.data();
        in_.queueSize = 64;
        keyQueue_.resize(in_.queueSize + 1);
        in_.queue = keyQueue_.data();
        EXPECT_EQ(
            SoloSetup(MidiHandleOf(&out_), MidiHandleOf(&in_), shift, rightChannel, leftChannel),
            1u);
    }
    ~SoloEngine() {
        (void)midiOutClose(out_.device);
        vm::waitIdle();
        SoloFree(out_.solo);
        vm::removeAll();
    }

    void Queue(const std::vector<SongNote>& song) {
        uint32_t last = 0;
        for (const SongNote& note : song) {
            out_.queue[out_.writeIndex++] = MidiEventFromMessage(note.time - last, note.message);
            last = note.time;
            out_.fillCount.fetch_add(1);
        }
    }

    void Append(uint32_t delta, uint32_t message) {
        out_.queue[out_.writeIndex++] = MidiEventFromMessage(delta, message);
        out_.fillCount.fetch_add(1);
    }

    void Press(uint32_t message) {
        in_.queue[in_.writeIndex.load()] = MidiEventFromMessage(0, message);
        in_.writeIndex.store(in_.writeIndex.load() + 1);
    }

    // The port's turn in a clock step at the given song position.
    void StepTo(uint32_t position) {
        clock_.songPosition = position;
        vm::setMark(position);
        (void)SyncServePort(&out_, &clock_, 0);
    }

    // The same turn with a refill from the user-interface thread landing
    // between the look-ahead and the drain, as it may while the clock runs.
    void StepWithRefillAfterTheLookAhead(uint32_t position, const std::function<void()>& refill) {
        clock_.songPosition = position;
        vm::setMark(position);
        SoloLookAhead(&out_, &clock_);
        refill();
        OutPortDrain(&out_, &clock_);
        SoloInputStep(&out_);
        SoloExpiryStep(&out_, &clock_);
    }

    // Plays the song in steps of `step` ticks until both rings and the queue
    // are empty, keys queued before the first step at or past their position.
    std::vector<std::string> Play(const std::vector<SongNote>& song, const std::vector<Key>& keys,
                                  uint32_t step = 10) {
        Queue(song);
        size_t nextKey = 0;
        for (uint32_t position = step;; position += step) {
            while (nextKey < keys.size() && keys[nextKey].position <= position) {
                Press(keys[nextKey++].message);
            }
            StepTo(position);
            if (nextKey == keys.size() && out_.fillCount.load() == 0 && !SoloPending(&out_)) break;
            if (position > 100000) break;
        }
        return Received();
    }

    std::vector<std::string> Received() {
        std::vector<std::string> lines;
        for (const vm::ReceivedMessage& message : vm::takeReceived(device_)) {
            char line[32];
            std::snprintf(line, sizeof line, "%llu %02x %02x %02x",
                          static_cast<unsigned long long>(message.mark),
                          message.shortMessage & 0xFF, message.shortMessage >> 8 & 0xFF,
                          message.shortMessage >> 16 & 0xFF);
            lines.emplace_back(line);
        }
        return lines;
    }

    // What the reset at Stop leaves of the queue.
    void Rewind() {
        out_.readIndex = out_.writeIndex = out_.lastTakenTime = 0;
        out_.fillCount.store(0);
    }

    OutPort& out() { return out_; }
    InPort& in() { return in_; }
    SoloState& solo() { return *out_.solo; }

private:
    uint32_t device_ = 0;
    OutPort out_;
    InPort in_;
    SyncClock clock_;
    std::vector<MidiEvent> songQueue_;
    std::vector<MidiEvent> keyQueue_;
};

using Lines = std::vector<std::string>;

} // namespace solo_fixture
