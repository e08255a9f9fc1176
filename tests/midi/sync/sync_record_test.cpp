#include "clock_fixture.h"
#include "midi/in/in_port.h"
#include "midi/record/performance_recorder.h"
#include "midi/sync/solo_state.h"
#include "platform/midi/virtual_midi.h"

#include <chrono>
#include <thread>

namespace {

namespace vm = platform::virtual_midi;

std::vector<std::string> Texts(const std::vector<MidiEvent>& events) {
    std::vector<std::string> texts;
    for (const MidiEvent& event : events) {
        char text[32];
        std::snprintf(text, sizeof text, "%u %02x %02x %02x", event.time, event.status, event.data1,
                      event.data2);
        texts.emplace_back(text);
    }
    return texts;
}

class SyncRecordTest : public ClockTest {};

TEST_F(SyncRecordTest, WhatTheStepsSendAndTheTemposTheyPlayAtTheirSongTimes) {
    OutPort* port = OpenPort(); // timing clocks too, which are not recorded
    const uint32_t keys = vm::createInput("record keys");
    const MidiHandle input = InPortOpen(window_, uint16_t(keys), 0, 0x3320);
    ASSERT_FALSE(MidiHandleIsError(input));
    ASSERT_EQ(InPortStart(input), 0u);
    ASSERT_EQ(SoloSetup(MidiHandleOf(port), input, 480, 1, 2), 1u);
    CPerformanceRecorder recorder;
    ASSERT_TRUE(recorder.Begin(clock_));
    SyncStart(clock_);
    Put(port, {Tempo(0, 400000), Note(100, 0x92, 48), Note(0, 0x90, 64), Tempo(0, 0),
               MidiEvent{50, 0xF0, 0xF0, 0, 0}, MidiEvent{0, 0xF0, 0xF7, 0, 0},
               Note(250, 0x80, 64, 0), Note(0, 0x82, 48, 0), MidiEvent{0, 0x05, 1, 2, 3}});
    Steps(5);
    ASSERT_TRUE(vm::deliverShort(keys, 0x503C90, 0)); // key 60 at velocity 80
    vm::waitIdle();
    const uint32_t pressedAt = Steps(1);
    recorder.Collect();
    Steps(80);
    SyncStop(clock_);
    recorder.End();
    (void)InPortClose(input);

    // The accompaniment at its own song times, the key's note at its step's;
    // a tempo of 0, which the clock passes over, and the user event are not
    // sent, and a release never came: the note-off expired a shift late, in
    // the step that reached 880 (the song's 400000 from tick 0 on, which the
    // first step counted at the clock's 500000, makes that 888).
    const uint32_t end = Clock().songPosition;
    EXPECT_EQ(Texts(recorder.Take().events),
              (std::vector<std::string>{"0 00 06 1a", std::to_string(pressedAt) + " 90 40 50",
                                        "100 92 30 64", "150 f0 f0 00", "150 f0 f7 00",
                                        "400 82 30 00", "888 80 40 00"}));
    EXPECT_EQ(recorder.Take().division, 480u);
    EXPECT_EQ(recorder.Take().startTempo, 500000u);
    EXPECT_EQ(recorder.Take().endTime, end);
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_TRUE(recorder.HasPerformance());
}

TEST_F(SyncRecordTest, AFullRingDropsWhatFindsNoRoomAndEveryEventStillGoesOut) {
    OutPort* port = OpenPort(kAppOutFlags & ~kPortRealTime);
    CPerformanceRecorder recorder(8);
    ASSERT_TRUE(recorder.Begin(clock_));
    std::vector<MidiEvent> due;
    for (uint8_t n = 0; n < 20; ++n) due.push_back(Note(0, 0x92, uint8_t(40 + n)));
    Put(port, due);
    SyncStart(clock_);
    Steps(1);
    EXPECT_EQ(Sent(port).size(), 20u);
    recorder.End();
    EXPECT_EQ(recorder.Take().events.size(), 8u);
    EXPECT_EQ(recorder.Dropped(), 12u);
    // The next take starts with an empty ring and no drops.
    ASSERT_TRUE(recorder.Begin(clock_));
    EXPECT_EQ(recorder.Dropped(), 0u);
    EXPECT_FALSE(recorder.HasPerformance());
}

// The real timer records while this thread collects, as the window does: what
// the take holds is what the device received, in order.
TEST(SyncRecordLive, CollectedWhileTheSongPlays) {
    LiveClock live(0x14320);
    CPerformanceRecorder recorder(256);
    ASSERT_TRUE(recorder.Begin(live.clock));
    SyncRewind(live.clock);
    SyncArm(live.clock);
    // Four notes every 10 ticks: about 1,500 events a second at 1 ms a step.
    for (uint32_t n = 0; n < 2000; ++n) {
        ASSERT_EQ(OutPortPut(live.out, {n == 0 ? 0u : 10u, uint8_t(0x90 | n % 4), 60, 100, 0}), 0);
    }
    SyncRun(live.clock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        recorder.Collect();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SyncStop(live.clock);
    recorder.End();
    std::vector<uint32_t> received;
    for (const vm::ReceivedMessage& message : vm::takeReceived(live.outDevice)) {
        if ((message.shortMessage & 0xF0) == 0x90) received.push_back(message.shortMessage);
    }
    std::vector<uint32_t> recorded;
    uint32_t last = 0;
    for (const MidiEvent& event : recorder.Take().events) {
        recorded.push_back(MidiEventMessage(event));
        EXPECT_GE(event.time, last);
        last = event.time;
    }
    EXPECT_EQ(recorder.Dropped(), 0u);
    EXPECT_GT(recorded.size(), 10u);
    // The reset at the stop sends velocity-0 note-ons after what was played.
    received.resize(std::min(received.size(), recorded.size()));
    EXPECT_EQ(recorded, received);
}

} // namespace
