#include "activation_seam.h"
#include "callback_log.h"
#include "jack_loop.h"
#include "jack_test_support.h"
#include "platform/midi/client_name.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/jack/jack_input_port.h"
#include "platform/midi/jack/jack_output_port.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/virtual_midi.h"
#include "private_server.h"
#include "recording_sink.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <numeric>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace platform;
using varnel_test::CallbackLog;
using varnel_test::deviceNamed;
using varnel_test::JackLoop;
using varnel_test::jackServerRunning;
using varnel_test::kNoJackServer;
using varnel_test::waitFor;

class JackLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!jackServerRunning()) GTEST_SKIP() << kNoJackServer;
        loop.emplace("varnel-e2e-loop");
        ASSERT_TRUE(loop->running()) << "the JACK server took no client";
        midi_registry::enableOnly({"jack"});
        auto out =
            deviceNamed<MIDIOUTCAPS>(loop->inputName(), midiOutGetNumDevs(), midiOutGetDevCapsA);
        auto in =
            deviceNamed<MIDIINCAPS>(loop->outputName(), midiInGetNumDevs(), midiInGetDevCapsA);
        ASSERT_TRUE(out && in) << "the loop's ports are not listed";
        outDevice = *out;
        inDevice = *in;
        ASSERT_EQ(midiOutOpen(&output, outDevice, &CallbackLog::onOutput, outLog.instance()),
                  MMSYSERR_NOERROR);
        ASSERT_EQ(midiInOpen(&input, inDevice, &CallbackLog::onInput, inLog.instance()),
                  MMSYSERR_NOERROR);
        for (size_t n = 0; n < headers.size(); ++n) {
            headers[n].data = buffers[n].data();
            headers[n].bufferLength = static_cast<uint32_t>(buffers[n].size());
            ASSERT_EQ(midiInPrepareHeader(input, &headers[n]), MMSYSERR_NOERROR);
            ASSERT_EQ(midiInAddBuffer(input, &headers[n]), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(midiInStart(input), MMSYSERR_NOERROR);
        // The opens made the connections; JACK carries data over them from
        // the next cycle on.
        ASSERT_TRUE(waitFor([&] { return loop->wired(); })) << "the loop was never connected";
    }

    void TearDown() override {
        if (input != nullptr) {
            EXPECT_EQ(midiInReset(input), MMSYSERR_NOERROR);
            EXPECT_EQ(midiInClose(input), MMSYSERR_NOERROR);
        }
        if (output != nullptr) {
            EXPECT_EQ(midiOutClose(output), MMSYSERR_NOERROR);
        }
        virtual_midi::waitIdle();
        if (input != nullptr) {
            EXPECT_EQ(inLog.messages().back(), MIM_CLOSE);
        }
        if (output != nullptr) {
            EXPECT_EQ(outLog.messages().back(), MOM_CLOSE);
        }
    }

    size_t countOf(CallbackLog& log, uint32_t message) {
        size_t count = 0;
        for (auto kind : log.messages()) count += kind == message;
        return count;
    }

    std::optional<JackLoop> loop;
    CallbackLog outLog;
    CallbackLog inLog;
    uint32_t outDevice = 0;
    uint32_t inDevice = 0;
    HMIDIOUT output = nullptr;
    HMIDIIN input = nullptr;
    std::array<std::array<uint8_t, 4096>, 2> buffers{};
    std::array<MIDIHDR, 2> headers{};
};

TEST_F(JackLoopTest, NotesAndALongSysexArriveIntactAndInOrder) {
    std::vector<uint8_t> sysex(5000);
    sysex.front() = 0xF0;
    for (size_t n = 1; n + 1 < sysex.size(); ++n) sysex[n] = static_cast<uint8_t>(n * 7 % 128);
    sysex.back() = 0xF7;
    MIDIHDR longHeader{};
    longHeader.data = sysex.data();
    longHeader.bufferLength = static_cast<uint32_t>(sysex.size());
    ASSERT_EQ(midiOutPrepareHeader(output, &longHeader), MMSYSERR_NOERROR);

    std::vector<uint32_t> notes;
    for (uint32_t key = 60; key < 72; ++key) {
        notes.push_back(0x500090 | key << 8);
        notes.push_back(0x000080 | key << 8);
    }
    for (size_t n = 0; n < notes.size() / 2; ++n) {
        ASSERT_EQ(midiOutShortMsg(output, notes[n]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(midiOutLongMsg(output, &longHeader), MMSYSERR_NOERROR);
    for (size_t n = notes.size() / 2; n < notes.size(); ++n) {
        ASSERT_EQ(midiOutShortMsg(output, notes[n]), MMSYSERR_NOERROR);
    }

    ASSERT_TRUE(waitFor([&] {
        return countOf(inLog, MIM_DATA) == notes.size() && countOf(inLog, MIM_LONGDATA) == 2;
    })) << countOf(inLog, MIM_DATA)
        << " notes and " << countOf(inLog, MIM_LONGDATA) << " sysex buffers arrived";
    ASSERT_TRUE(waitFor([&] { return countOf(outLog, MOM_DONE) == 1; }));

    std::vector<uint32_t> shorts;
    std::vector<uint8_t> joined;
    size_t notesBeforeSysex = 0;
    for (const auto& notice : inLog.notices()) {
        if (notice.message == MIM_DATA) shorts.push_back(static_cast<uint32_t>(notice.param1));
        if (notice.message == MIM_LONGDATA) {
            if (joined.empty()) notesBeforeSysex = shorts.size();
            auto* header = reinterpret_cast<MIDIHDR*>(notice.param1);
            joined.insert(joined.end(), header->data, header->data + header->bytesRecorded);
        }
    }
    EXPECT_EQ(shorts, notes);
    EXPECT_EQ(notesBeforeSysex, notes.size() / 2);
    EXPECT_EQ(joined, sysex);
    EXPECT_EQ(midiOutUnprepareHeader(output, &longHeader), MMSYSERR_NOERROR);
}

TEST_F(JackLoopTest, TwoSendersLoseNothingAndKeepTheirOwnOrder) {
    constexpr uint32_t kEach = 500;
    auto send = [this](uint32_t status) {
        for (uint32_t n = 0; n < kEach; ++n) {
            ASSERT_EQ(midiOutShortMsg(output, status | (n % 128) << 8 | (n / 128) << 16),
                      MMSYSERR_NOERROR);
        }
    };
    std::thread first(send, 0x90);
    std::thread second(send, 0x91);
    first.join();
    second.join();
    ASSERT_TRUE(waitFor([&] { return countOf(inLog, MIM_DATA) == 2 * kEach; }))
        << countOf(inLog, MIM_DATA) << " arrived";

    uint32_t next[2] = {0, 0};
    for (const auto& notice : inLog.notices()) {
        if (notice.message != MIM_DATA) continue;
        auto message = static_cast<uint32_t>(notice.param1);
        uint32_t sender = (message & 0xFF) - 0x90;
        ASSERT_LT(sender, 2u);
        EXPECT_EQ((message >> 8 & 0x7F) | (message >> 16) * 128, next[sender]++);
    }
    // Each lies one period after its sending: later sends never leave earlier.
    const auto arrivals = loop->arrivals();
    ASSERT_EQ(arrivals.size(), 2 * kEach);
    for (size_t n = 1; n < arrivals.size(); ++n) {
        ASSERT_GE(static_cast<int32_t>(arrivals[n].frame() - arrivals[n - 1].frame()), 0)
            << "message " << n << " left before the one sent ahead of it";
    }
}

TEST_F(JackLoopTest, ResetSilencesEveryChannel) {
    ASSERT_EQ(midiOutShortMsg(output, 0x643C90), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutReset(output), MMSYSERR_NOERROR);
    ASSERT_TRUE(waitFor([&] { return countOf(inLog, MIM_DATA) == 1 + 2 * 16; }));
    std::vector<uint32_t> silencing;
    for (const auto& notice : inLog.notices()) {
        if (notice.message == MIM_DATA) silencing.push_back(static_cast<uint32_t>(notice.param1));
    }
    silencing.erase(silencing.begin());
    for (uint32_t channel = 0; channel < 16; ++channel) {
        // sustain pedal up, then all sound off
        EXPECT_EQ(silencing[2 * channel], 0x0040B0 | channel);
        EXPECT_EQ(silencing[2 * channel + 1], 0x0078B0 | channel);
    }
}

TEST_F(JackLoopTest, WhatAResetSendsStillLeavesWhenTheCloseFollowsAtOnce) {
    ASSERT_EQ(midiOutShortMsg(output, 0x643C90), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutReset(output), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(output), MMSYSERR_NOERROR);
    output = nullptr;
    EXPECT_TRUE(waitFor([&] { return countOf(inLog, MIM_DATA) == 1 + 2 * 16; }))
        << countOf(inLog, MIM_DATA) << " of the note and the silencing arrived";
}

TEST_F(JackLoopTest, JackPortsComeBeforeVirtualDevicesWhateverTheListSays) {
    midi_registry::enableOnly({"virtual", "jack"});
    uint32_t virtualOut = virtual_midi::createOutput("Virtual out");
    uint32_t virtualIn = virtual_midi::createInput("Virtual in");
    auto jackOut =
        deviceNamed<MIDIOUTCAPS>(loop->inputName(), midiOutGetNumDevs(), midiOutGetDevCapsA);
    auto jackIn =
        deviceNamed<MIDIINCAPS>(loop->outputName(), midiInGetNumDevs(), midiInGetDevCapsA);
    ASSERT_TRUE(jackOut && jackIn);
    EXPECT_LT(*jackOut, virtualOut);
    EXPECT_LT(*jackIn, virtualIn);
    // After them only a Varnel's own ports: other tests' players on the server.
    for (uint32_t n = virtualOut + 1; n < midiOutGetNumDevs(); ++n)
        EXPECT_TRUE(midi_backend::isOwnPortName(midiOutGetDeviceName(n)))
            << midiOutGetDeviceName(n);
    for (uint32_t n = virtualIn + 1; n < midiInGetNumDevs(); ++n)
        EXPECT_TRUE(midi_backend::isOwnPortName(midiInGetDeviceName(n))) << midiInGetDeviceName(n);
    virtual_midi::removeAll();
}

TEST(JackOpenTest, AnOutputWhoseClientCannotBecomeActiveFailsAtOnce) {
    if (!jackServerRunning()) GTEST_SKIP() << kNoJackServer;
    JackLoop loop("varnel-e2e-inactive");
    ASSERT_TRUE(loop.running()) << "the JACK server took no client";
    midi_registry::enableOnly({"jack"});
    auto out = deviceNamed<MIDIOUTCAPS>(loop.inputName(), midiOutGetNumDevs(), midiOutGetDevCapsA);
    ASSERT_TRUE(out);

    varnel_test::refuseJackActivation(true);
    HMIDIOUT output = nullptr;
    const auto began = std::chrono::steady_clock::now();
    const MMRESULT result = midiOutOpen(&output, *out, nullptr, 0);
    const auto took = std::chrono::steady_clock::now() - began;
    varnel_test::refuseJackActivation(false);

    EXPECT_EQ(result, MMSYSERR_ALLOCATED);
    EXPECT_EQ(output, nullptr);
    // A client that never ran a cycle has nothing to let leave; waiting for
    // one would last until the drain gives up, a second later.
    EXPECT_LT(took, std::chrono::milliseconds(500));
}

TEST_F(JackLoopTest, VanishedPortBreaksNothing) {
    const std::string loopInput = loop->inputName();
    const std::string loopOutput = loop->outputName();
    loop->stop(); // returns once the server has removed the loop's ports

    // The open devices go on: nobody takes what is sent, and a long message
    // still comes back to its owner.
    EXPECT_EQ(midiOutShortMsg(output, 0x403C90), MMSYSERR_NOERROR);
    std::vector<uint8_t> sysex{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    MIDIHDR longHeader{};
    longHeader.data = sysex.data();
    longHeader.bufferLength = static_cast<uint32_t>(sysex.size());
    ASSERT_EQ(midiOutPrepareHeader(output, &longHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(output, &longHeader), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutReset(output), MMSYSERR_NOERROR);
    EXPECT_EQ(countOf(outLog, MOM_DONE), 1u);
    EXPECT_EQ(midiOutUnprepareHeader(output, &longHeader), MMSYSERR_NOERROR);

    // The list made before still numbers the vanished ports. Opening one fails
    // instead of opening whatever port stands at its place now (Varnel's own).
    HMIDIOUT staleOutput = nullptr;
    HMIDIIN staleInput = nullptr;
    EXPECT_EQ(midiOutOpen(&staleOutput, outDevice, nullptr, 0), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiInOpen(&staleInput, inDevice, nullptr, 0), MMSYSERR_ALLOCATED);
    if (staleOutput != nullptr) (void)midiOutClose(staleOutput);
    if (staleInput != nullptr) (void)midiInClose(staleInput);

    midiRefreshDevices();
    EXPECT_FALSE(deviceNamed<MIDIOUTCAPS>(loopInput, midiOutGetNumDevs(), midiOutGetDevCapsA));
    EXPECT_FALSE(deviceNamed<MIDIINCAPS>(loopOutput, midiInGetNumDevs(), midiInGetDevCapsA));
}

// Stamps given from outside, so that what is tested is the frame arithmetic,
// not the machine's speed.
TEST(JackFrameTest, AMessageStampedAtAFrameLeavesExactlyOnePeriodLater) {
    if (!jackServerRunning()) GTEST_SKIP() << kNoJackServer;
    JackLoop loop("varnel-e2e-frames");
    ASSERT_TRUE(loop.running()) << "the JACK server took no client";
    auto port = jack_backend::JackOutputPort::open(loop.inputName());
    ASSERT_TRUE(port);
    ASSERT_TRUE(waitFor([&] { return loop.listening(); })) << "the loop was never connected";

    const uint32_t period = loop.periodFrames();
    const uint32_t now = loop.cycleFrame();
    // A cycle's first frame so far ahead that every message below waits in
    // the ring for its cycle, however slowly this thread runs.
    const uint32_t base = now + 100 * period;
    struct Case {
        uint32_t stamp;
        uint32_t leaves;
    };
    const Case cases[] = {
        {base, base + period},                              // the first frame of a cycle
        {base + 1, base + period + 1},                      // its second frame
        {base + period - 1, base + 2 * period - 1},         // the last frame of that cycle
        {base + period - 1, base + 2 * period - 1},         // the same frame again, in order
        {base + period, base + 2 * period},                 // the next cycle
        {base + 5, base + period + 5},                      // stamped before ones sent ahead of it
        {base + 3 * period + 100, base + 4 * period + 100}, // two cycles on
    };
    // Stamped long ago: it goes at the start of the next cycle, ahead of them all.
    const uint8_t stale[3] = {0x90, 0x7F, 0x01};
    port->sendStamped(stale, 3, now - 10 * period);
    for (uint8_t n = 0; n < std::size(cases); ++n) {
        const uint8_t note[3] = {0x90, n, 0x01};
        port->sendStamped(note, 3, cases[n].stamp);
    }

    ASSERT_TRUE(waitFor([&] { return loop.arrivals().size() == 1 + std::size(cases); }))
        << loop.arrivals().size() << " arrived";
    const auto arrivals = loop.arrivals();
    EXPECT_EQ(arrivals[0].message, 0x017F90u);
    EXPECT_EQ(static_cast<int32_t>(arrivals[0].frame() - base) % static_cast<int32_t>(period), 0)
        << "the late message did not go at the start of a cycle";
    EXPECT_LT(static_cast<int32_t>(arrivals[0].frame() - base), 0);
    // In the order of their frames, and of their sending where those are the same.
    std::array<uint8_t, std::size(cases)> order{};
    std::iota(order.begin(), order.end(), uint8_t{0});
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) {
        return static_cast<int32_t>(cases[a].leaves - cases[b].leaves) < 0;
    });
    for (size_t k = 0; k < order.size(); ++k) {
        const uint8_t n = order[k];
        EXPECT_EQ(arrivals[1 + k].message, 0x010090u | uint32_t{n} << 8) << "arrival " << k;
        EXPECT_EQ(static_cast<int32_t>(arrivals[1 + k].frame() - base),
                  static_cast<int32_t>(cases[n].leaves - base))
            << "case " << int{n} << ", frames after the base";
    }
}

std::string vanishingServerName() {
    return varnel_test::privateServerName("vanishing");
}

// In a child that runs a server of its own: a loop on it, or the child's exit.
void loopOnAPrivateServer(std::optional<JackLoop>& loop, pid_t& server) {
    // The server and this child's own clients, not the other cases'.
    const std::string name = vanishingServerName();
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    server = varnel_test::startPrivateServer(name);
    if (server == 0) std::_Exit(2);
    for (int tries = 0; tries < 100; ++tries) {
        loop.emplace("varnel-vanishing-loop");
        if (loop->running()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(server, SIGTERM);
    // JACK lists at most 8 servers, and a server that was killed (not
    // stopped) keeps its place until one of the same name starts.
    std::fputs("the private JACK server did not come up (is JACK's list of servers in "
               "/dev/shm/jack-shm-registry full?)\n",
               stderr);
    std::_Exit(3);
}

// Stopped, not killed: a killed server keeps its place in JACK's registry,
// which has room for only a few servers.
void stopServer(pid_t server) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

// Sends thousands of messages to a port whose server is gone, then closes it;
// exits 0 when all of that returned.
[[noreturn]] void sendAfterTheServerDies() {
    std::optional<JackLoop> loop;
    pid_t server = 0;
    loopOnAPrivateServer(loop, server);
    alarm(20); // a send or close that never returns ends the child here
    midi_registry::enableOnly({"jack"});
    auto out = deviceNamed<MIDIOUTCAPS>(loop->inputName(), midiOutGetNumDevs(), midiOutGetDevCapsA);
    HMIDIOUT output = nullptr;
    if (!out || midiOutOpen(&output, *out, nullptr, 0) != MMSYSERR_NOERROR) std::_Exit(4);
    stopServer(server);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Far more than any ring of unsent messages holds.
    for (int n = 0; n < 50000; ++n) (void)midiOutShortMsg(output, 0x403C90);
    if (midiOutClose(output) != MMSYSERR_NOERROR) std::_Exit(5);
    std::_Exit(0);
}

// An input hears of its server's end, says so, and closes; exits 0 when it did.
[[noreturn]] void listenWhileTheServerDies() {
    std::optional<JackLoop> loop;
    pid_t server = 0;
    loopOnAPrivateServer(loop, server);
    alarm(20); // a close that never returns ends the child here
    varnel_test::RecordingSink sink;
    auto input = jack_backend::JackInputPort::open(loop->outputName(), sink);
    if (!input) std::_Exit(4);
    if (input->lost()) std::_Exit(5);
    stopServer(server);
    if (!waitFor([&] { return input->lost(); })) std::_Exit(6);
    input.reset();
    std::_Exit(0);
}

TEST(JackServerTest, SendsToAPortWhoseServerDiedNeverHang) {
    if (!jackServerRunning()) GTEST_SKIP() << kNoJackServer;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(sendAfterTheServerDies(), ::testing::ExitedWithCode(0), "");
    varnel_test::removeSemaphoresOf(vanishingServerName());
}

TEST(JackServerTest, AnInputWhoseServerDiedSaysSoAndCloses) {
    if (!jackServerRunning()) GTEST_SKIP() << kNoJackServer;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(listenWhileTheServerDies(), ::testing::ExitedWithCode(0), "");
    varnel_test::removeSemaphoresOf(vanishingServerName());
}

} // namespace
