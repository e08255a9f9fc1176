// A JACK output while the server's period changes under it. Every client of
// a server runs with its period, so these tests have a server of their own:
// the other JACK tests count on theirs staying as it started.

#include "jack_loop.h"
#include "jack_test_support.h"
#include "platform/midi/jack/cycle_clock.h"
#include "platform/midi/jack/jack_output_port.h"
#include "private_server.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::jack_backend::JackOutputPort;
using platform::jack_backend::monotonicNowNs;
using varnel_test::JackLoop;
using varnel_test::waitFor;

constexpr int64_t kMs = 1'000'000;
// The private server's, and one four times as long. When a period shrinks the
// frame count jumps back by the difference of the lengths: an estimate of the
// frames that did not start afresh would leave every message that much late
// for a second or two.
constexpr uint32_t kServersPeriod = 256;
constexpr uint32_t kLongPeriod = 1024;
constexpr int32_t kStaleFrames = kLongPeriod - kServersPeriod;

// Starts before any test and any thread of libjack's, so that the
// environment can still be set safely.
class PrivateServer final : public ::testing::Environment {
public:
    void SetUp() override {
        if (!varnel_test::jackServerRunning()) return;
        name_ = varnel_test::privateServerName("periods");
        pid_ = varnel_test::startPrivateServer(name_);
        // A failure here would have every test skipped, and CTest would
        // call that skipped: each test fails on it instead.
        up = pid_ != 0 && varnel_test::privateServerUp(name_, std::chrono::seconds(10));
        if (up) setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    }
    void TearDown() override {
        if (pid_ == 0) return;
        // Stopped, not killed: a killed server keeps its place in JACK's
        // list of servers.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        varnel_test::removeSemaphoresOf(name_);
    }

    static inline bool up = false;

private:
    std::string name_;
    pid_t pid_ = 0;
};

[[maybe_unused]] ::testing::Environment* const server =
    ::testing::AddGlobalTestEnvironment(new PrivateServer);

class JackPeriodTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!varnel_test::jackServerRunning()) GTEST_SKIP() << varnel_test::kNoJackServer;
        ASSERT_TRUE(PrivateServer::up)
            << "the private JACK server did not come up (is JACK's list of servers in "
               "/dev/shm/jack-shm-registry full?)";
        loop.emplace("varnel-e2e-periods", JackLoop::Echo::No);
        ASSERT_TRUE(loop->running()) << "the JACK server took no client";
        port = JackOutputPort::open(loop->inputName());
        ASSERT_TRUE(port);
        ASSERT_TRUE(waitFor([&] { return loop->listening(); })) << "the loop was never connected";
        nsPerFrame = 1e9 / loop->sampleRate();
    }

    void TearDown() override {
        port.reset();
        // The next test starts where the server started.
        if (loop && loop->running()) {
            EXPECT_TRUE(loop->setPeriodFrames(kServersPeriod));
        }
    }

    // The cycles of the new period that began before the given time. With no
    // xrun since the change, the port's estimate has started afresh on the
    // same cycles.
    [[nodiscard]] std::vector<JackLoop::Cycle> cyclesOf(uint32_t frames,
                                                        int64_t beforeNs = INT64_MAX) const {
        auto cycles = loop->cyclesFrom(changedNs);
        std::erase_if(cycles, [&](const JackLoop::Cycle& cycle) {
            return cycle.frames != frames || cycle.beganNs >= beforeNs;
        });
        return cycles;
    }

    // When the frame was due by the loop's reckoning: from its least late
    // cycle, as the port reckons by its own. The port runs before the loop in
    // every cycle, so its estimate is never behind the loop's, and ahead of
    // it only by how much later the loop's callback began.
    [[nodiscard]] int64_t dueNsOf(uint32_t frame,
                                  const std::vector<JackLoop::Cycle>& cycles) const {
        int64_t due = INT64_MAX;
        for (const auto& cycle : cycles) {
            const auto framesAfter = static_cast<int32_t>(cycle.firstFrame - frame);
            due = std::min<int64_t>(due, cycle.beganNs - std::llround(framesAfter * nsPerFrame));
        }
        return due;
    }

    // How many frames after the given one the message landed.
    [[nodiscard]] std::optional<int32_t> landedAfter(uint32_t message, uint32_t frame) const {
        std::optional<int32_t> after;
        (void)waitFor([&] {
            for (const auto& arrival : loop->arrivals()) {
                if (arrival.message == message) after = arrival.frame() - frame;
            }
            return after.has_value();
        });
        return after;
    }

    // Sets the period to `frames`; then a message stamped at a frame of the
    // test's lands a period after it, and one due at a moment the loop's
    // cycles tell lands a period after that moment's frame, both before the
    // period changes again and both about 100 ms on. False when an xrun came
    // through meanwhile: it sets the frames against the clock anew, and the
    // loop's cycles no longer tell what the port's estimate holds.
    [[nodiscard]] bool placeAfterAChangeTo(uint32_t frames, uint8_t key) {
        const uint32_t xruns = loop->xruns();
        changedNs = monotonicNowNs();
        EXPECT_TRUE(loop->setPeriodFrames(frames));
        std::vector<JackLoop::Cycle> cycles;
        EXPECT_TRUE(waitFor([&] { return (cycles = cyclesOf(frames)).size() >= 10; }))
            << "too few cycles of " << frames << " frames";
        if (cycles.empty() || loop->xruns() != xruns) return false;
        const uint32_t reference = cycles.back().firstFrame;
        const auto periodsOn = static_cast<uint32_t>(std::ceil(100 * kMs / (frames * nsPerFrame)));

        const uint32_t stamp = reference + periodsOn * frames + 7;
        const uint8_t stamped[3] = {0xA0, key, 1};
        port->sendStamped(stamped, 3, stamp);

        const int64_t dueNs = dueNsOf(reference, cycles) + 100 * kMs;
        const uint8_t due[3] = {0xB0, key, 1};
        port->sendAt(due, 3, dueNs);
        // Every cycle the port had seen when it stamped the message.
        const int64_t referenceDueNs = dueNsOf(reference, cyclesOf(frames, monotonicNowNs()));
        const auto framesOn =
            static_cast<uint32_t>(std::floor((dueNs - referenceDueNs) / nsPerFrame));

        const auto stampedLate = landedAfter(0x0100A0u | uint32_t{key} << 8, stamp + frames);
        const auto dueLate =
            landedAfter(0x0100B0u | uint32_t{key} << 8, reference + framesOn + frames);
        EXPECT_TRUE(stampedLate && dueLate) << "with a period of " << frames;
        if (!stampedLate || !dueLate || loop->xruns() != xruns) return false;
        EXPECT_EQ(*stampedLate, 0) << "stamped, with a period of " << frames;
        // A frame early at most, from the rounding; late by how much later the
        // loop's callback began than the port's in the port's least late
        // cycle: little, and far below what a stale estimate adds.
        EXPECT_GE(*dueLate, -1) << "due, with a period of " << frames;
        EXPECT_LE(*dueLate, kStaleFrames / 2) << "due, with a period of " << frames;
        return true;
    }

    std::optional<JackLoop> loop;
    std::unique_ptr<JackOutputPort> port;
    double nsPerFrame = 0;
    int64_t changedNs = 0;
};

TEST_F(JackPeriodTest, APeriodChangedMidStreamLosesNothingAndPlacesByTheNewPeriod) {
    // A stream whose messages wait in the port across the first changes.
    constexpr uint32_t kStream = 600;
    const int64_t start = monotonicNowNs() + 100 * kMs;
    for (uint32_t n = 0; n < kStream; ++n) {
        const uint8_t note[3] = {static_cast<uint8_t>(0x90 | n / 128),
                                 static_cast<uint8_t>(n % 128), 1};
        port->sendAt(note, 3, start + n * 3 * kMs);
    }
    // A round lengthens the period, then shrinks it back; until each change
    // has been checked without an xrun coming through, another round.
    bool lengthened = false;
    bool shrunk = false;
    for (uint8_t round = 0; !lengthened || !shrunk; ++round) {
        ASSERT_LT(round, 8) << "an xrun came through every round";
        lengthened = placeAfterAChangeTo(kLongPeriod, 2 * round) || lengthened;
        shrunk = placeAfterAChangeTo(kServersPeriod, 2 * round + 1) || shrunk;
    }

    const auto isStreamed = [](const JackLoop::Arrival& arrival) {
        return (arrival.message & 0xF0) == 0x90;
    };
    ASSERT_TRUE(waitFor([&] {
        const auto arrivals = loop->arrivals();
        return std::count_if(arrivals.begin(), arrivals.end(), isStreamed) == kStream;
    }));
    const auto arrivals = loop->arrivals();
    // In the order the loop got them. Their frames may go back where the
    // period shrank: the frame count then jumps back by the difference.
    uint32_t next = 0;
    for (size_t n = 0; n < arrivals.size(); ++n) {
        if (!isStreamed(arrivals[n])) continue;
        const uint32_t message = arrivals[n].message;
        EXPECT_EQ((message & 0x0F) * 128 + (message >> 8 & 0x7F), next++) << "arrival " << n;
    }
    EXPECT_EQ(next, kStream);
}

} // namespace
