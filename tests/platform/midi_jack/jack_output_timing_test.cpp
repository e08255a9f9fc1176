// Messages sent to a JACK output for a time of their own, read back by a
// recorder of the test's at the frames they landed on. Frames are exact where
// wall-clock times are not, so what is checked is the frames between
// messages, and how far after a frame of the sending one lands.

#include "jack_loop.h"
#include "jack_test_support.h"
#include "platform/midi/jack/cycle_clock.h"
#include "platform/midi/jack/jack_output_port.h"
#include "platform/midi/jack/pending_messages.h"
#include "platform/midi/short_message.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using platform::jack_backend::JackOutputPort;
using platform::jack_backend::monotonicNowNs;
using platform::jack_backend::PendingMessages;
using platform::midi_backend::packShortMessage;
using varnel_test::JackLoop;
using varnel_test::waitFor;

constexpr int64_t kMs = 1'000'000;

class JackOutputTimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!varnel_test::jackServerRunning()) GTEST_SKIP() << varnel_test::kNoJackServer;
        loop.emplace("varnel-e2e-timing", JackLoop::Echo::No);
        ASSERT_TRUE(loop->running()) << "the JACK server took no client";
        port = JackOutputPort::open(loop->inputName());
        ASSERT_TRUE(port);
        ASSERT_TRUE(waitFor([&] { return loop->listening(); })) << "the loop was never connected";
        period = loop->periodFrames();
        nsPerFrame = 1e9 / loop->sampleRate();
    }

    [[nodiscard]] std::vector<JackLoop::Arrival> arrivalsWithStatus(uint8_t status) const {
        std::vector<JackLoop::Arrival> found;
        for (const auto& arrival : loop->arrivals()) {
            if ((arrival.message & 0xFF) == status) found.push_back(arrival);
        }
        return found;
    }

    // The loop goes last: the port's close lets what it still holds leave.
    std::optional<JackLoop> loop;
    std::unique_ptr<JackOutputPort> port;
    uint32_t period = 0;
    double nsPerFrame = 0;
};

// A due time's frame comes from the port's estimate of the frames, which a
// less late cycle, or one forgotten, may move between two sendings. A burst
// whose two markers, due at the same moment and sent first and last, did not
// land on one frame is sent again, as is one an xrun came through.
TEST_F(JackOutputTimingTest, MessagesLeaveOnePeriodAfterTheirDueTimesInTheOrderOfThoseTimes) {
    struct Send {
        uint8_t key;
        int64_t dueUs;
    };
    constexpr uint8_t kFirstMarker = 100;
    constexpr uint8_t kLastMarker = 101;
    // In the order sent.
    const Send sends[] = {
        {kFirstMarker, 0},
        {1, 10'000}, // accompaniment a step ahead
        {2, 0},      // a key due now, sent after it
        {3, 20'000}, // two steps ahead
        {4, 5'000},
        {5, 5'000}, // the same time again: after the one sent before it
        {6, 1'000}, // closer than a period to the key
        {kLastMarker, 0},
    };
    std::vector<Send> expected(std::begin(sends), std::end(sends));
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Send& a, const Send& b) { return a.dueUs < b.dueUs; });

    for (uint8_t attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 8) << "the port's estimate of the frames moved during every burst";
        const auto status = static_cast<uint8_t>(0x90 | attempt);
        const uint32_t xruns = loop->xruns();
        const uint32_t cycleBefore = loop->cycleFrame();
        const int64_t start = monotonicNowNs() + 100 * kMs;
        for (const Send& send : sends) {
            const uint8_t note[3] = {status, send.key, 1};
            port->sendAt(note, 3, start + send.dueUs * 1000);
        }
        ASSERT_TRUE(waitFor([&] { return arrivalsWithStatus(status).size() == std::size(sends); }))
            << arrivalsWithStatus(status).size() << " arrived";
        const auto arrivals = arrivalsWithStatus(status);
        const auto frameOf = [&](uint8_t key) {
            return std::find_if(
                       arrivals.begin(), arrivals.end(),
                       [&](const auto& arrival) { return (arrival.message >> 8 & 0x7F) == key; })
                ->frame();
        };
        if (frameOf(kFirstMarker) != frameOf(kLastMarker) || loop->xruns() != xruns) continue;

        const uint32_t startFrame = frameOf(kFirstMarker);
        for (size_t n = 0; n < expected.size(); ++n) {
            EXPECT_EQ(arrivals[n].message, status | uint32_t{expected[n].key} << 8 | 1u << 16)
                << "arrival " << n;
            EXPECT_NEAR(static_cast<int32_t>(arrivals[n].frame() - startFrame),
                        static_cast<double>(expected[n].dueUs) * 1000 / nsPerFrame, 1)
                << "key " << int{expected[n].key} << ", frames after the first marker";
        }
        // Its time counts: what is due 100 ms on leaves a period after the
        // frame 100 ms on, not a period after its sending.
        EXPECT_GE(static_cast<int32_t>(startFrame - cycleBefore),
                  static_cast<int32_t>(period + 100 * kMs / nsPerFrame) - 2);
        return;
    }
}

TEST_F(JackOutputTimingTest, ACancelDropsWhatWaitsForALaterTimeButTheNoteOffsWhichLeaveAtOnce) {
    enum class Leaves { No, AsItWould, AtTheCancel };
    struct Case {
        const char* what;
        std::array<uint8_t, 3> bytes;
        size_t length;
        int64_t dueInMs;
        Leaves leaves;
    };
    // In the order sent.
    const Case cases[] = {
        {"a note-on", {0x90, 60, 100}, 3, 500, Leaves::No},
        {"a note-off", {0x80, 61, 64}, 3, 600, Leaves::AtTheCancel},
        {"a note-on of velocity 0", {0x91, 62, 0}, 3, 600, Leaves::AtTheCancel},
        {"a controller", {0xB0, 7, 100}, 3, 500, Leaves::No},
        {"a program change", {0xC0, 5, 0}, 2, 500, Leaves::No},
        {"a note-on whose time has come", {0x92, 63, 100}, 3, 0, Leaves::AsItWould},
        {"its note-off, due later: after it", {0x82, 63, 64}, 3, 600, Leaves::AtTheCancel},
    };
    const int64_t now = monotonicNowNs();
    for (const Case& c : cases) port->sendAt(c.bytes.data(), c.length, now + c.dueInMs * kMs);
    // Sent for now, not for a time of its own.
    const std::array<uint8_t, 3> pedalUp = {0xB0, 64, 0};
    port->send(pedalUp.data(), 3);
    EXPECT_TRUE(port->hasScheduled());

    port->cancelScheduled();
    const uint32_t cycleAfter = loop->cycleFrame();
    // What was due by the cancel in the order of its times, then the note-offs.
    std::vector<uint32_t> leaving;
    for (const Leaves kind : {Leaves::AsItWould, Leaves::AtTheCancel}) {
        for (const Case& c : cases) {
            if (c.leaves == kind) leaving.push_back(packShortMessage(c.bytes.data(), c.length));
        }
        if (kind == Leaves::AsItWould) leaving.push_back(packShortMessage(pedalUp.data(), 3));
    }
    ASSERT_TRUE(waitFor([&] { return loop->arrivals().size() == leaving.size(); }))
        << loop->arrivals().size() << " arrived";
    EXPECT_FALSE(port->hasScheduled());
    // Past the time of every one dropped, nothing more came.
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now + 700 * kMs)));
    const auto arrivals = loop->arrivals();
    ASSERT_EQ(arrivals.size(), leaving.size());
    for (size_t n = 0; n < leaving.size(); ++n) {
        EXPECT_EQ(arrivals[n].message, leaving[n]) << "arrival " << n;
        // A period after the cancel's moment, which came before the loop's
        // next cycle; far before the time any of them was sent for.
        EXPECT_LE(static_cast<int32_t>(arrivals[n].cycleStart - cycleAfter),
                  static_cast<int32_t>(100 * kMs / nsPerFrame))
            << "arrival " << n << " waited for its time";
    }
}

TEST_F(JackOutputTimingTest, MessagesBeyondWhatThePortKeepsLeaveEarlyAtACyclesEndRatherThanBeLost) {
    constexpr size_t kBeyond = 5;
    constexpr size_t kSent = PendingMessages::kCapacity + kBeyond;
    const auto noteOf = [](size_t n) {
        return std::array<uint8_t, 3>{0x90, static_cast<uint8_t>(n % 128),
                                      static_cast<uint8_t>(1 + n / 128)};
    };
    const auto packedNote = [&](size_t n) { return packShortMessage(noteOf(n).data(), 3); };
    // All due well after the whole burst is in: the first ones sent fill the
    // room, and the last ones find none.
    const int64_t start = monotonicNowNs() + 1000 * kMs;
    for (size_t n = 0; n < kSent; ++n) {
        port->sendAt(noteOf(n).data(), 3, start + static_cast<int64_t>(n) * 50'000);
    }
    ASSERT_TRUE(waitFor([&] { return loop->arrivals().size() >= kBeyond; }));
    auto arrivals = loop->arrivals();
    for (size_t n = 0; n < kBeyond; ++n) {
        EXPECT_EQ(arrivals[n].message, packedNote(PendingMessages::kCapacity + n));
        EXPECT_EQ(arrivals[n].offset, period - 1) << "arrival " << n;
    }
    EXPECT_EQ(port->sentEarly(), kBeyond);

    ASSERT_TRUE(waitFor([&] { return loop->arrivals().size() == kSent; }))
        << loop->arrivals().size() << " arrived";
    arrivals = loop->arrivals();
    for (size_t n = kBeyond; n < kSent; ++n) {
        ASSERT_EQ(arrivals[n].message, packedNote(n - kBeyond)) << "arrival " << n;
    }
}

} // namespace
