// System-exclusive messages through a JACK output of ours, in the pieces the
// player's 4,096-byte buffers cut them into, to an input of ours behind a
// loop that echoes them.

#include "jack_loop.h"
#include "jack_test_support.h"
#include "platform/midi/jack/jack_input_port.h"
#include "platform/midi/jack/jack_output_port.h"
#include "recording_sink.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

using platform::jack_backend::JackInputPort;
using platform::jack_backend::JackOutputPort;
using varnel_test::JackLoop;
using varnel_test::RecordingSink;
using varnel_test::waitFor;

constexpr size_t kBuffer = 4096;

std::vector<uint8_t> sysexOf(size_t length) {
    std::vector<uint8_t> message(length);
    message.front() = 0xF0;
    for (size_t n = 1; n + 1 < length; ++n) message[n] = static_cast<uint8_t>(n % 0x7F);
    message.back() = 0xF7;
    return message;
}

void sendInPieces(JackOutputPort& port, const std::vector<uint8_t>& message) {
    for (size_t at = 0; at < message.size(); at += kBuffer) {
        const size_t length = std::min(kBuffer, message.size() - at);
        port.sendLong(message.data() + at, length);
    }
}

class JackSysexTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!varnel_test::jackServerRunning()) GTEST_SKIP() << varnel_test::kNoJackServer;
        loop.emplace("varnel-e2e-sysex");
        ASSERT_TRUE(loop->running()) << "the JACK server took no client";
        port = JackOutputPort::open(loop->inputName());
        ASSERT_TRUE(port);
        input = JackInputPort::open(loop->outputName(), sink);
        ASSERT_TRUE(input);
        ASSERT_TRUE(waitFor([&] { return loop->wired(); })) << "the loop was never connected";
    }

    std::optional<JackLoop> loop;
    std::unique_ptr<JackOutputPort> port;
    RecordingSink sink;
    std::unique_ptr<JackInputPort> input;
};

TEST_F(JackSysexTest, AMessageLongerThanABufferArrivesAsOneWholeEvent) {
    const uint8_t before[3] = {0x90, 60, 100};
    const uint8_t after[3] = {0x80, 60, 64};
    // 4,096 bytes and a tail of 4 beginning with a data byte; then one that
    // ends exactly at a buffer's end with a lone 0xF7 after it.
    const std::vector<uint8_t> tailed = sysexOf(kBuffer + 4);
    const std::vector<uint8_t> lone = sysexOf(kBuffer + 1);
    port->send(before, 3);
    sendInPieces(*port, tailed);
    sendInPieces(*port, lone);
    port->send(after, 3);
    ASSERT_TRUE(waitFor([&] { return sink.received().size() == 2; }));
    ASSERT_TRUE(waitFor([&] { return sink.receivedLong().size() == 2; }));
    EXPECT_EQ(sink.receivedLong()[0], tailed);
    EXPECT_EQ(sink.receivedLong()[1], lone);
    // Nothing besides: no stray of data bytes.
    EXPECT_EQ(loop->arrivals().size(), 4u);
    EXPECT_EQ(port->dropped().others, 0u);
}

TEST_F(JackSysexTest, AMessageTooLongOrNeverEndedIsDroppedWholeAndCounted) {
    // Beyond what one event may take; then one a new message begins before
    // it ended; then one that goes.
    const std::vector<uint8_t> tooLong = sysexOf(20 * kBuffer);
    const std::vector<uint8_t> begun = sysexOf(kBuffer + 4);
    const std::vector<uint8_t> unended(begun.begin(), begun.begin() + kBuffer);
    const std::vector<uint8_t> whole = sysexOf(100);
    sendInPieces(*port, tooLong);
    port->sendLong(unended.data(), unended.size());
    port->sendLong(whole.data(), whole.size());
    ASSERT_TRUE(waitFor([&] { return !sink.receivedLong().empty(); }));
    ASSERT_TRUE(waitFor([&] { return !port->hasScheduled(); }));
    EXPECT_EQ(sink.receivedLong().size(), 1u);
    EXPECT_EQ(sink.receivedLong()[0], whole);
    EXPECT_EQ(port->dropped().others, 2u);
    EXPECT_EQ(port->dropped().notes, 0u);
}

// Far more notes at once than the ring holds: each one lost is counted.
TEST_F(JackSysexTest, NotesTheFullRingRefusesAreCounted) {
    constexpr int kNotes = 20000;
    for (int n = 0; n < kNotes; ++n) {
        const uint8_t on[3] = {0x90, static_cast<uint8_t>(n % 128), 100};
        port->send(on, 3);
    }
    ASSERT_TRUE(waitFor([&] { return !port->hasScheduled(); }));
    // What the last cycle wrote reaches the loop in the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto dropped = port->dropped();
    EXPECT_GT(dropped.notes, 0u);
    EXPECT_EQ(loop->arrivals().size() + dropped.notes, size_t{kNotes});
    EXPECT_EQ(dropped.others, 0u);
}

} // namespace
