// A JACK server that stops (SIGSTOP) under a port of ours and goes on again,
// or does not: each case in a child with a server of its own.

#include "jack_loop.h"
#include "jack_test_support.h"
#include "platform/midi/jack/client_close.h"
#include "platform/midi/jack/cycle_clock.h"
#include "platform/midi/jack/jack_output_port.h"
#include "private_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::jack_backend::closesHeldUp;
using platform::jack_backend::JackOutputPort;
using platform::jack_backend::monotonicNowNs;
using varnel_test::JackLoop;
using varnel_test::waitFor;

constexpr int64_t kMs = 1'000'000;

std::string stallingServerName() {
    return varnel_test::privateServerName("stalling");
}

void sleepUntil(int64_t monotonicNs) {
    const int64_t left = monotonicNs - monotonicNowNs();
    if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left));
}

// In the child: a server of its own, a recorder on it and a port of ours
// sending to the recorder; the child's exit when any of it fails.
struct Rig {
    pid_t server = 0;
    std::optional<JackLoop> loop;
    std::unique_ptr<JackOutputPort> port;

    Rig() {
        const std::string name = stallingServerName();
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        server = varnel_test::startPrivateServer(name, varnel_test::WhenOrphaned::Kill);
        if (server == 0 || !varnel_test::privateServerUp(name, std::chrono::seconds(10))) {
            std::fputs("the private JACK server did not come up (is JACK's list of servers in "
                       "/dev/shm/jack-shm-registry full?)\n",
                       stderr);
            std::_Exit(2);
        }
        loop.emplace("varnel-stall-recorder", JackLoop::Echo::No);
        if (!loop->running()) std::_Exit(3);
        port = JackOutputPort::open(loop->inputName());
        if (!port || !waitFor([&] { return loop->listening(); })) std::_Exit(4);
        // Anything that never returns from here on ends the child (the
        // server's start may wait for a place in JACK's list first).
        alarm(30);
    }
    // Its clients closed first, then the server stopped, not killed, so that
    // its place in JACK's list of servers is freed.
    void stopServer() {
        port.reset();
        loop.reset();
        kill(server, SIGCONT);
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
};

// A note every 20 ms for 1.6 s (note-on and a controller at its time, its
// note-off 10 ms later), each sent at its time as the clock's steps send,
// while the server stops from 0.4 to 1.0 s. Exits with a bit for each fault.
[[noreturn]] void playThroughAStall() {
    Rig rig;
    constexpr int kNotes = 80;
    constexpr int64_t kEveryNs = 20 * kMs;
    constexpr int64_t kStopNs = 400 * kMs;
    constexpr int64_t kGoOnNs = 1000 * kMs;
    const int64_t start = monotonicNowNs() + 50 * kMs;
    const auto dueOf = [&](int note) { return start + note * kEveryNs; };
    bool stopped = false;
    bool goneOn = false;
    for (int note = 0; note < kNotes; ++note) {
        for (int part = 0; part < 2; ++part) {
            const int64_t due = dueOf(note) + part * 10 * kMs;
            if (!stopped && due >= start + kStopNs) stopped = kill(rig.server, SIGSTOP) == 0;
            if (!goneOn && due >= start + kGoOnNs) goneOn = kill(rig.server, SIGCONT) == 0;
            sleepUntil(due);
            const uint8_t key = static_cast<uint8_t>(20 + note);
            const uint8_t on[3] = {0x90, key, 100};
            const uint8_t controller[3] = {0xB0, 7, static_cast<uint8_t>(note)};
            const uint8_t off[3] = {0x80, key, 64};
            if (part == 0) {
                rig.port->sendAt(on, 3, due);
                rig.port->sendAt(controller, 3, due);
            } else {
                rig.port->sendAt(off, 3, due);
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double nsPerFrame = 1e9 / rig.loop->sampleRate();
    const int64_t periodNs = static_cast<int64_t>(rig.loop->periodFrames() * nsPerFrame);
    int faults = stopped && goneOn ? 0 : 64;
    int onsArrived = 0;
    int offsArrived = 0;
    int controllersArrived = 0;
    for (const JackLoop::Arrival& arrival : rig.loop->arrivals()) {
        const int64_t at = arrival.cycleBeganNs + static_cast<int64_t>(arrival.offset * nsPerFrame);
        const uint8_t kind = arrival.message & 0xF0;
        const int note =
            kind == 0xB0 ? int(arrival.message >> 16) : int((arrival.message >> 8) & 0x7F) - 20;
        const int64_t due = dueOf(note) + (kind == 0x80 ? 10 * kMs : 0);
        const int64_t late = at - due - periodNs;
        if (kind == 0x90) ++onsArrived;
        if (kind == 0x80) ++offsArrived;
        if (kind == 0xB0) ++controllersArrived;
        // A note-on that late is no longer music (kept within 100 ms, with
        // room for a loaded machine; without the rule they come 600 ms late).
        if (kind == 0x90 && late > 250 * kMs) faults |= 1;
        // What fell due once the server went on leaves on time: no burst.
        if (due >= start + kGoOnNs + 100 * kMs && late > 100 * kMs) faults |= 16;
    }
    if (offsArrived != kNotes) faults |= 2;
    if (controllersArrived != kNotes) faults |= 4;
    const auto dropped = rig.port->dropped();
    if (dropped.notes == 0 || onsArrived + int(dropped.notes) != kNotes || dropped.others != 0)
        faults |= 8;
    if (faults != 0) {
        std::fprintf(stderr,
                     "faults %d: %d note-ons, %d note-offs, %d controllers arrived; "
                     "%llu notes dropped\n",
                     faults, onsArrived, offsArrived, controllersArrived,
                     static_cast<unsigned long long>(dropped.notes));
    }
    rig.stopServer();
    std::_Exit(faults);
}

// The server stops for good under an open port. Exits with a code for the
// first fault.
[[noreturn]] void closeWhileTheServerIsStopped() {
    Rig rig;
    if (rig.port->stalled()) std::_Exit(10);
    kill(rig.server, SIGSTOP);
    const int64_t stoppedNs = monotonicNowNs();
    if (!waitFor([&] { return rig.port->stalled(); }, std::chrono::seconds(5))) std::_Exit(11);
    const int64_t noticedNs = monotonicNowNs() - stoppedNs;
    if (noticedNs < 1900 * kMs || noticedNs > 3000 * kMs) std::_Exit(12);
    // The close returns at once, and libjack's own goes on in its thread.
    const int64_t closingNs = monotonicNowNs();
    rig.port.reset();
    if (monotonicNowNs() - closingNs > 500 * kMs) std::_Exit(13);
    if (closesHeldUp() == 0) std::_Exit(14);
    kill(rig.server, SIGCONT);
    if (!waitFor([] { return closesHeldUp() == 0; }, std::chrono::seconds(10))) std::_Exit(15);
    rig.stopServer();
    std::_Exit(0);
}

class JackStallTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!varnel_test::jackServerRunning()) GTEST_SKIP() << varnel_test::kNoJackServer;
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { varnel_test::removeSemaphoresOf(stallingServerName()); }
};

TEST_F(JackStallTest, AfterAStallLateNoteOnsAreDroppedAndCountedAndTheRestGoesOnTime) {
    EXPECT_EXIT(playThroughAStall(), ::testing::ExitedWithCode(0), "");
}

TEST_F(JackStallTest, AStoppedServerIsNoticedAndItsPortClosesWithoutWaitingForIt) {
    EXPECT_EXIT(closeWhileTheServerIsStopped(), ::testing::ExitedWithCode(0), "");
}

} // namespace
