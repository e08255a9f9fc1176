// A JACK input of ours fed by a loop of the test's, which echoes what a port
// of ours sends it at frames the test chose.

#include "jack_loop.h"
#include "jack_test_support.h"
#include "platform/midi/jack/cycle_clock.h"
#include "platform/midi/jack/jack_input_port.h"
#include "platform/midi/jack/jack_output_port.h"
#include "recording_sink.h"

#include <gtest/gtest.h>

namespace {

using platform::jack_backend::JackInputPort;
using platform::jack_backend::JackOutputPort;
using platform::jack_backend::monotonicNowNs;
using varnel_test::JackLoop;
using varnel_test::RecordingSink;
using varnel_test::waitFor;

TEST(JackInputTest, EachMessageArrivesAtTheMomentOfItsOwnFrame) {
    if (!varnel_test::jackServerRunning()) GTEST_SKIP() << varnel_test::kNoJackServer;
    JackLoop loop("varnel-e2e-input");
    ASSERT_TRUE(loop.running()) << "the JACK server took no client";
    auto port = JackOutputPort::open(loop.inputName());
    ASSERT_TRUE(port);
    RecordingSink sink;
    auto input = JackInputPort::open(loop.outputName(), sink);
    ASSERT_TRUE(input);
    ASSERT_TRUE(waitFor([&] { return loop.wired(); })) << "the loop was never connected";

    const uint32_t period = loop.periodFrames();
    const double nsPerFrame = 1e9 / loop.sampleRate();
    // Two frames of one cycle far enough ahead that both wait for it.
    const uint32_t cycle = loop.cycleFrame() + 20 * period;
    constexpr uint32_t kFirst = 10;
    constexpr uint32_t kSecond = 200;
    const int64_t sentNs = monotonicNowNs();
    const uint8_t first[3] = {0x90, 60, 100};
    const uint8_t second[3] = {0x80, 60, 64};
    port->sendStamped(first, 3, cycle - period + kFirst);
    port->sendStamped(second, 3, cycle - period + kSecond);
    ASSERT_TRUE(waitFor([&] { return sink.received().size() == 2; }))
        << sink.received().size() << " arrived";

    const auto received = sink.received();
    ASSERT_EQ(loop.arrivals().size(), 2u);
    EXPECT_EQ(loop.arrivals()[0].frame(), cycle + kFirst);
    EXPECT_EQ(received[0].message, 0x643C90u);
    EXPECT_EQ(received[1].message, 0x403C80u);
    EXPECT_NEAR(static_cast<double>(received[1].arrivalNs - received[0].arrivalNs),
                (kSecond - kFirst) * nsPerFrame, nsPerFrame);
    // On CLOCK_MONOTONIC: after the sending, and never after the end of the
    // cycle whose callback handed it on.
    EXPECT_GT(received[0].arrivalNs, sentNs);
    EXPECT_LE(received[1].arrivalNs,
              received[1].calledNs + static_cast<int64_t>((period + 1) * nsPerFrame));
}

TEST(JackInputTest, AnInputWhoseSourcePortWentSaysSo) {
    if (!varnel_test::jackServerRunning()) GTEST_SKIP() << varnel_test::kNoJackServer;
    JackLoop loop("varnel-e2e-input-source");
    ASSERT_TRUE(loop.running()) << "the JACK server took no client";
    RecordingSink sink;
    auto input = JackInputPort::open(loop.outputName(), sink);
    ASSERT_TRUE(input);
    EXPECT_FALSE(input->lost());
    loop.stop(); // returns once the server has removed the loop's ports
    EXPECT_TRUE(input->lost());
}

} // namespace
