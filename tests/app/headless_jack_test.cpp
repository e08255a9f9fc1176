// varnel --headless as a stage rig runs it: its own process, no display, a
// JACK server, and a port of the test's that records what arrives.

#include "jack_loop.h"
#include "private_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using varnel_test::JackLoop;

// VARNEL_SOURCE_DIR is a string literal set by the build, which the compiler joins to the path
// after it.
const std::string kDemoSong = VARNEL_SOURCE_DIR "/examples/demo.mid";
constexpr uint32_t kSysexStart = 0xF0;
constexpr uint32_t kMidiStop = 0xFC;

// What a child process prints, kept in files of the test's own.
class ChildOutput {
public:
    // The process id keeps two runs at the same time out of each other's files. Within one process
    // the names have to differ, or two children would share a file.
    explicit ChildOutput(const std::string& name)
        : out_(std::string(testing::TempDir()) + name + "-" + std::to_string(getpid()) + ".out"),
          err_(std::string(testing::TempDir()) + name + "-" + std::to_string(getpid()) + ".err") {}
    ~ChildOutput() {
        std::remove(out_.c_str());
        std::remove(err_.c_str());
    }
    const std::string& OutPath() const { return out_; }
    const std::string& ErrPath() const { return err_; }
    std::string Out() const { return Read(out_); }
    std::string Err() const { return Read(err_); }

private:
    // Reads the file from its start on each call, so a waiting test can watch the text grow while
    // the child runs. A file that cannot be opened reads as empty.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string out_;
    std::string err_;
};

// No display of any kind, and only the environment given on top.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const ChildOutput& output) {
    // Tells whether an inherited entry has to go, either because it could lead to a display or
    // because the caller sets the same variable. The comparison includes the '=', so "A=1"
    // replaces "A=2" but not "AB=2". Each string in environment therefore needs an '=': without
    // one, npos + 1 wraps to 0 and every inherited entry would match.
    const auto replaced = [&](const char* entry) {
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}) {
            if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
        }
        for (const std::string& set : environment) {
            if (std::strncmp(entry, set.c_str(), set.find('=') + 1) == 0) return true;
        }
        return false;
    };
    std::vector<char*> envp;
    // Replaced entries are left out, not just followed by the new ones, because with a name given
    // twice it is not settled which value the child would see.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry)) envp.push_back(*entry);
    }
    // envp and argv point into the caller's strings and do not copy them. The casts are there for
    // the parameter types of posix_spawnp, which does not write through the pointers.
    for (const std::string& set : environment) envp.push_back(const_cast<char*>(set.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child opens these files before its program starts, so even the earliest output lands in
    // them.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.OutPath().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, output.ErrPath().c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // A name without a slash, such as jack_midi_dump, is looked up in PATH. The call returns an
    // error number, not -1, and 0 can stand for failure because no child has that process id.
    const int failed = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    return failed ? 0 : pid;
}

// The exit status; none when the child had not ended by then (it is killed).
std::optional<int> ExitStatus(pid_t child, std::chrono::seconds limit) {
    // Waits for a child and collects it, whether it ends by itself or is killed at the limit. Call
    // it once for a child: afterwards the system may give the process id to another process.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // With WNOHANG the call returns 0 at once while the child is still running.
        if (waitpid(child, &status, WNOHANG) == child) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // The shell's way of telling a signal from an exit status: a child ended by SIGTERM,
            // 15, gives 143.
            return 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // SIGKILL cannot be ignored, so this wait ends, and it keeps the dead child from
            // staying behind as a zombie.
            waitpid(child, nullptr, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Polls done from this thread until it is true or the limit has passed. The condition is tried
// before the clock is looked at, so one that already holds succeeds under any limit.
template <typename Done> bool WaitFor(Done done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What varnel-sim says the output receives from the song, each message as its
// first three bytes packed the way the loop records them.
std::vector<uint32_t> SimulatedMessages(const std::string& song) {
    // Runs varnel-sim and keeps the lines whose third word is "out"; the words after it are the
    // message's bytes in hex. A line "12 3 out 90 40 5a" becomes 0x5A4090.
    std::vector<uint32_t> messages;
    // popen hands this to a shell. The quotes keep a path with spaces together, but the path must
    // not contain a single quote itself.
    const std::string command = std::string(VARNEL_SIM) + " '" + song + "' --clock";
    std::FILE* sim = popen(command.c_str(), "r");
    // An empty list is the only sign of failure, so the caller has to check that enough messages
    // came back.
    if (sim == nullptr) return messages;
    char line[256];
    while (std::fgets(line, sizeof line, sim) != nullptr) {
        std::istringstream words(line);
        std::string step, position, kind;
        words >> step >> position >> kind;
        if (kind != "out") continue;
        uint32_t packed = 0;
        unsigned byte = 0;
        // Stops at the first missing byte, so a one-byte message such as FC stays 0xFC, and a
        // system-exclusive message is cut to its first three bytes.
        for (int n = 0; n < 3 && words >> std::hex >> byte; ++n) packed |= byte << (8 * n);
        messages.push_back(packed);
    }
    pclose(sim);
    return messages;
}

bool IsLong(uint32_t message) {
    return (message & 0xFF) == kSysexStart;
}

// What follows MIDI stop: the stop's reset, and the close's again, with the
// JACK output's own silencing (sustain off, all sound off) that a virtual
// device does not record.
bool IsSilencing(uint32_t message) {
    // Any channel will do, since its half of the status is masked off, but the value has to be 0:
    // 0x0040B3 releases the sustain pedal on channel 4 and counts, while 0x7F40B3 presses it and
    // does not.
    const uint32_t controller = message >> 8 & 0x7F;
    return (message & 0xF0) == 0xB0 && (message >> 16) == 0 &&
           (controller == 0x40 || controller == 0x78 || controller == 0x7B);
}

// A note event of channel 1 or 2: the solo engine's.
bool IsHandsNote(uint32_t message) {
    return (message & 0xE0) == 0x80 && (message & 0x0F) < 2;
}

// Where two lists of messages part, or the shorter one's length.
size_t FirstDifference(const std::vector<uint32_t>& arrived,
                       const std::vector<uint32_t>& expected) {
    size_t n = 0;
    while (n < arrived.size() && n < expected.size() && arrived[n] == expected[n]) ++n;
    // When one list is merely the beginning of the other, no failure is added here; the caller has
    // to compare the lengths.
    if (n < arrived.size() && n < expected.size()) {
        ADD_FAILURE() << "message " << n << " is " << std::hex << arrived[n] << ", not "
                      << expected[n];
    }
    return n;
}

class HeadlessJackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test's body from running, so without a server these tests
        // count as skipped, not failed.
        if (std::getenv("VARNEL_JACK_SERVER_RUNNING") == nullptr) {
            GTEST_SKIP() << "no JACK server (run under scripts/with-jack.sh)";
        }
    }

    pid_t PlayDemoInto(const std::string& port, const ChildOutput& output,
                       std::vector<std::string> environment = {},
                       const std::vector<std::string>& more = {}) {
        // environment is the function's own copy, so the caller's list stays as it was. The
        // variable restricts the player to its JACK devices.
        environment.push_back("VARNEL_MIDI_BACKENDS=jack");
        // Returns Spawn's result, so 0 means that nothing was started; otherwise the caller has to
        // collect the child through ExitStatus.
        std::vector<std::string> arguments{VARNEL_BINARY, "--headless", kDemoSong, "--output",
                                           port};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Spawn(arguments, environment, output);
    }
};

TEST_F(HeadlessJackTest, EveryMessageOfTheDemoArrivesInOrderAtFramesThatNeverGoBack) {
    JackLoop recorder("varnel-e2e-headless", JackLoop::Echo::No);
    ASSERT_TRUE(recorder.running()) << "the JACK server took no client";
    const std::vector<uint32_t> expected = SimulatedMessages(kDemoSong);
    ASSERT_GT(expected.size(), 1000u) << "varnel-sim gave too little";

    // A silent port of the test's own is the input (it echoes an input that
    // nothing feeds): without one the player opens input 0, which on the
    // shared server may be another test's port.
    JackLoop silentKeys("varnel-e2e-headless-keys", JackLoop::Echo::Yes);
    ASSERT_TRUE(silentKeys.running()) << "the JACK server took no client";
    const ChildOutput output("demo");
    const pid_t varnel =
        PlayDemoInto(recorder.inputName(), output, {}, {"--input", silentKeys.outputName()});
    ASSERT_NE(varnel, 0);
    EXPECT_EQ(ExitStatus(varnel, std::chrono::seconds(150)), 0) << output.Err();
    EXPECT_EQ(output.Err(), "");
    EXPECT_NE(output.Out().find(" to its end in "), std::string::npos) << output.Out();

    // A system-exclusive message leaves from the user-interface thread, so it
    // may pass a step's notes, and the hands' notes leave at once, as a key's
    // would, while the accompaniment leaves a constant latency after its
    // tick: each kind keeps its own order. After MIDI stop only the silencing
    // counts.
    const auto arrivals = recorder.arrivals();
    std::vector<uint32_t> arrivedShort, arrivedHands, arrivedLong;
    std::vector<uint32_t> expectedShort, expectedHands, expectedLong;
    const auto sort = [](const auto& messages, auto& shorts, auto& hands, auto& longs,
                         auto messageOf) {
        bool stopped = false;
        for (const auto& message : messages) {
            const uint32_t packed = messageOf(message);
            if (stopped && IsSilencing(packed)) continue;
            stopped = stopped || packed == kMidiStop;
            if (IsLong(packed))
                longs.push_back(packed);
            else if (!stopped && IsHandsNote(packed))
                hands.push_back(packed);
            else
                shorts.push_back(packed);
        }
    };
    sort(arrivals, arrivedShort, arrivedHands, arrivedLong,
         [](const JackLoop::Arrival& a) { return a.message; });
    sort(expected, expectedShort, expectedHands, expectedLong,
         [](uint32_t message) { return message; });
    for (uint32_t channel = 0; channel < 16; ++channel) {
        EXPECT_TRUE(
            std::any_of(arrivals.begin(), arrivals.end(),
                        [&](const auto& arrival) { return arrival.message == (0x7BB0 | channel); }))
            << "all notes off, channel " << channel;
    }
    EXPECT_EQ(FirstDifference(arrivedShort, expectedShort), arrivedShort.size())
        << arrivedShort.size() << " short messages arrived of " << expectedShort.size();
    EXPECT_EQ(arrivedShort.size(), expectedShort.size());
    EXPECT_EQ(FirstDifference(arrivedHands, expectedHands), arrivedHands.size())
        << arrivedHands.size() << " notes of the hands arrived of " << expectedHands.size();
    EXPECT_EQ(arrivedHands.size(), expectedHands.size());
    EXPECT_EQ(arrivedLong, expectedLong);
    for (size_t n = 1; n < arrivals.size(); ++n) {
        ASSERT_GE(static_cast<int32_t>(arrivals[n].frame() - arrivals[n - 1].frame()), 0)
            << "message " << n << " arrived at a frame before the one ahead of it";
    }
}

TEST_F(HeadlessJackTest, ThePortPlayedIntoGoingAwayEndsTheRunWithAFailure) {
    JackLoop recorder("varnel-e2e-headless-gone", JackLoop::Echo::No);
    ASSERT_TRUE(recorder.running()) << "the JACK server took no client";
    const ChildOutput output("port-gone");
    const pid_t varnel = PlayDemoInto(recorder.inputName(), output);
    ASSERT_NE(varnel, 0);
    // More than 20 messages show that the song is under way, so the loss hits a playing run and
    // not the opening of the port.
    ASSERT_TRUE(WaitFor([&] { return recorder.arrivals().size() > 20; }, std::chrono::seconds(20)));
    recorder.stop();
    // Exactly 1 is wanted: a crash would show as 128 plus the signal's number, and playing on into
    // nothing would run into the limit.
    EXPECT_EQ(ExitStatus(varnel, std::chrono::seconds(10)), 1);
    EXPECT_NE(output.Err().find("was lost after"), std::string::npos) << output.Err();
}

bool PortOnServer(const std::string& server, const char* port) {
    jack_status_t status{};
    // JackNoStartServer keeps the probe from starting a server of that name itself. JackServerName
    // makes jack_client_open read the name from the extra argument after the status.
    jack_client_t* probe =
        jack_client_open("varnel-test-probe", JackOptions(JackNoStartServer | JackServerName),
                         &status, server.c_str());
    // A server that cannot be reached counts as a port not found, so WaitFor simply tries again.
    if (probe == nullptr) return false;
    // Settled before the client is closed, since the port's handle is of use only while the client
    // is open.
    const bool found = jack_port_by_name(probe, port) != nullptr;
    jack_client_close(probe);
    return found;
}

TEST_F(HeadlessJackTest, TheServerGoingAwayEndsTheRunWithAFailure) {
    const std::string server = varnel_test::privateServerName("headless-vanishing");
    const pid_t jackd = varnel_test::startPrivateServer(server);
    ASSERT_NE(jackd, 0);
    if (!varnel_test::privateServerUp(server, std::chrono::seconds(10))) {
        kill(jackd, SIGTERM);
        waitpid(jackd, nullptr, 0);
        FAIL() << "the private JACK server did not come up (is JACK's list of servers in "
                  "/dev/shm/jack-shm-registry full?)";
    }
    const std::string onServer = "JACK_DEFAULT_SERVER=" + server;
    const ChildOutput dumpOutput("dump");
    const pid_t dump = Spawn({"jack_midi_dump"}, {onServer}, dumpOutput);
    ASSERT_NE(dump, 0);
    EXPECT_TRUE(WaitFor([&] { return PortOnServer(server, "midi-monitor:input"); },
                        std::chrono::seconds(10)));

    const ChildOutput output("server-gone");
    const pid_t varnel = PlayDemoInto("midi-monitor:input", output, {onServer});
    ASSERT_NE(varnel, 0);
    EXPECT_TRUE(
        WaitFor([&] { return output.Out().starts_with("Playing "); }, std::chrono::seconds(20)))
        << output.Err();
    // Stopped, not killed, so that its place in JACK's list of servers is freed.
    kill(jackd, SIGTERM);
    waitpid(jackd, nullptr, 0);
    EXPECT_EQ(ExitStatus(varnel, std::chrono::seconds(10)), 1);
    EXPECT_NE(output.Err().find("was lost after"), std::string::npos) << output.Err();
    kill(dump, SIGTERM);
    (void)ExitStatus(dump, std::chrono::seconds(5));
    varnel_test::removeSemaphoresOf(server);
}

TEST_F(HeadlessJackTest, AStoppedServerEndsTheRunWithAFailureWithoutWaitingForIt) {
    const std::string server = varnel_test::privateServerName("headless-stopped");
    const pid_t jackd = varnel_test::startPrivateServer(server, varnel_test::WhenOrphaned::Kill);
    ASSERT_NE(jackd, 0);
    // Killed: a server stopped under a client that left meanwhile takes two
    // minutes to let it go before it ends.
    const auto stopServer = [&] { varnel_test::killPrivateServer(jackd, server); };
    if (!varnel_test::privateServerUp(server, std::chrono::seconds(10))) {
        stopServer();
        FAIL() << "the private JACK server did not come up (is JACK's list of servers in "
                  "/dev/shm/jack-shm-registry full?)";
    }
    const std::string onServer = "JACK_DEFAULT_SERVER=" + server;
    const ChildOutput dumpOutput("stopped-dump");
    const pid_t dump = Spawn({"jack_midi_dump"}, {onServer}, dumpOutput);
    ASSERT_NE(dump, 0);
    EXPECT_TRUE(WaitFor([&] { return PortOnServer(server, "midi-monitor:input"); },
                        std::chrono::seconds(10)));

    const ChildOutput output("server-stopped");
    const pid_t varnel = PlayDemoInto("midi-monitor:input", output, {onServer});
    ASSERT_NE(varnel, 0);
    EXPECT_TRUE(
        WaitFor([&] { return output.Out().starts_with("Playing "); }, std::chrono::seconds(20)))
        << output.Err();
    kill(jackd, SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    // Noticed after 2 s without a cycle; the close does not wait for libjack.
    EXPECT_EQ(ExitStatus(varnel, std::chrono::seconds(4)), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(3500));
    EXPECT_NE(output.Err().find("the JACK server stopped answering"), std::string::npos)
        << output.Err();
    stopServer();
    kill(dump, SIGTERM);
    (void)ExitStatus(dump, std::chrono::seconds(5));
}

// A song of 20,000 notes on channel 4 at a tempo of 1 us per quarter note:
// 40,000 messages due within a few milliseconds, far more than any output
// takes at once.
std::string WriteFloodSong(const std::string& path) {
    std::string track = std::string("\x00\xFF\x51\x03\x00\x00\x01", 7);
    for (int n = 0; n < 20000; ++n) {
        const char note = static_cast<char>(36 + n % 48);
        track += std::string("\x00\x93", 2) + note + '\x64';
        track += std::string("\x01\x83", 2) + note + '\x40';
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    const auto be32 = [](size_t value) {
        std::string bytes(4, '\0');
        for (int n = 0; n < 4; ++n) bytes[n] = static_cast<char>(value >> (24 - 8 * n));
        return bytes;
    };
    std::ofstream(path, std::ios::binary)
        << "MThd" << be32(6) << std::string("\x00\x00\x00\x01\x01\xE0", 6) << "MTrk"
        << be32(track.size()) << track;
    return path;
}

TEST_F(HeadlessJackTest, NotesTheOutputLostAreSaidAndEndTheRunWithAFailure) {
    JackLoop recorder("varnel-e2e-headless-flood", JackLoop::Echo::No);
    ASSERT_TRUE(recorder.running()) << "the JACK server took no client";
    JackLoop silentKeys("varnel-e2e-headless-flood-keys", JackLoop::Echo::Yes);
    ASSERT_TRUE(silentKeys.running()) << "the JACK server took no client";
    const std::string song = WriteFloodSong(std::string(testing::TempDir()) + "flood-" +
                                            std::to_string(getpid()) + ".mid");
    const ChildOutput output("flood");
    const pid_t varnel = Spawn({VARNEL_BINARY, "--headless", song, "--output", recorder.inputName(),
                                "--input", silentKeys.outputName()},
                               {"VARNEL_MIDI_BACKENDS=jack"}, output);
    ASSERT_NE(varnel, 0);
    EXPECT_EQ(ExitStatus(varnel, std::chrono::seconds(60)), 1) << output.Err();
    std::remove(song.c_str());
    // "... to its end in 0.1 s; the output lost N messages (M notes)"
    const std::string out = output.Out();
    const size_t said = out.find("; the output lost ");
    ASSERT_NE(said, std::string::npos) << out;
    const size_t notesAt = out.find('(', said);
    ASSERT_NE(notesAt, std::string::npos) << out;
    const unsigned long lost = std::stoul(out.substr(notesAt + 1));
    EXPECT_NE(output.Err().find("notes of"), std::string::npos) << output.Err();
    const auto arrivals = recorder.arrivals();
    const auto notes = std::count_if(arrivals.begin(), arrivals.end(), [](const auto& arrival) {
        return (arrival.message & 0xEF) == 0x83;
    });
    // Every note either arrived or was counted lost.
    EXPECT_EQ(static_cast<unsigned long>(notes) + lost, 40000u);
}

} // namespace

namespace {

// Notes still sounding after what arrived: a note-on with velocity counts
// up, a note-off or a note-on of velocity 0 down, all notes off (controller
// 123) ends every note of its channel.
size_t NotesLeftSounding(const std::vector<JackLoop::Arrival>& arrivals) {
    std::map<std::pair<uint32_t, uint32_t>, int> sounding;
    for (const auto& arrival : arrivals) {
        const uint32_t m = arrival.message;
        const uint32_t kind = m & 0xF0;
        const uint32_t channel = m & 0x0F;
        const uint32_t data1 = m >> 8 & 0x7F;
        const uint32_t data2 = m >> 16 & 0x7F;
        if (kind == 0x90 && data2 != 0) ++sounding[{channel, data1}];
        if (kind == 0x80 || (kind == 0x90 && data2 == 0)) {
            auto& count = sounding[{channel, data1}];
            count = std::max(0, count - 1);
        }
        if (kind == 0xB0 && data1 == 0x7B) {
            for (auto& [key, count] : sounding) {
                if (key.first == channel) count = 0;
            }
        }
    }
    size_t left = 0;
    for (const auto& [key, count] : sounding) left += size_t(count);
    return left;
}

// Whether every thread of the process blocks SIGINT, SIGTERM and SIGHUP, and
// how many threads it has; a thread's line is "SigBlk:\t<hex mask>".
std::pair<bool, size_t> EveryThreadBlocksTheStopSignals(pid_t process) {
    const uint64_t stops = 1ull << (SIGINT - 1) | 1ull << (SIGTERM - 1) | 1ull << (SIGHUP - 1);
    bool blocked = true;
    size_t threads = 0;
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("SigBlk:")) continue;
            ++threads;
            const uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
            if ((mask & stops) != stops) {
                std::ifstream name(task.path() / "comm");
                std::string comm;
                std::getline(name, comm);
                ADD_FAILURE() << "thread " << task.path().filename().string() << " (" << comm
                              << ") takes stop signals: SigBlk " << line.substr(7);
                blocked = false;
            }
        }
    }
    return {blocked, threads};
}

} // namespace

// A shell running songs in a loop must see the signal that stopped one (130,
// 143 or 129), after the song has stopped with every note off; and no JACK,
// audio or MIDI thread may ever be the one a signal interrupts.
TEST_F(HeadlessJackTest, EachStopSignalEndsTheProcessByItAfterEveryNoteOff) {
    for (const auto& [signal, name] :
         {std::pair{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        JackLoop recorder("varnel-e2e-signal", JackLoop::Echo::No);
        ASSERT_TRUE(recorder.running()) << "the JACK server took no client";
        JackLoop silentKeys("varnel-e2e-signal-keys", JackLoop::Echo::Yes);
        ASSERT_TRUE(silentKeys.running()) << "the JACK server took no client";
        const ChildOutput output("signal");
        const pid_t varnel =
            PlayDemoInto(recorder.inputName(), output, {}, {"--input", silentKeys.outputName()});
        ASSERT_NE(varnel, 0);
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto arrivals = recorder.arrivals();
                return std::count_if(arrivals.begin(), arrivals.end(),
                                     [](const auto& a) { return (a.message & 0xF0) == 0x90; }) > 10;
            },
            std::chrono::seconds(20)))
            << output.Err();
        const auto [blocked, threads] = EveryThreadBlocksTheStopSignals(varnel);
        EXPECT_TRUE(blocked);
        EXPECT_GT(threads, 2u) << "the JACK client's threads are there to look at";
        ASSERT_EQ(kill(varnel, signal), 0);
        EXPECT_EQ(ExitStatus(varnel, std::chrono::seconds(10)), 128 + signal) << output.Err();
        EXPECT_EQ(output.Err(), "");
        std::string stopped = "(";
        stopped += name;
        stopped += "): every note off";
        EXPECT_NE(output.Out().find(stopped), std::string::npos) << output.Out();
        EXPECT_TRUE(WaitFor([&] { return NotesLeftSounding(recorder.arrivals()) == 0; },
                            std::chrono::seconds(2)))
            << NotesLeftSounding(recorder.arrivals()) << " notes left sounding";
    }
}

// A name that is not UTF-8, as the shell passes it: played and recorded
// under its own bytes, and printed as them.
TEST_F(HeadlessJackTest, ASongAndATakeNamedInBytesThatAreNotUtf8) {
    JackLoop recorder("varnel-e2e-bytes", JackLoop::Echo::No);
    ASSERT_TRUE(recorder.running()) << "the JACK server took no client";
    JackLoop silentKeys("varnel-e2e-bytes-keys", JackLoop::Echo::Yes);
    ASSERT_TRUE(silentKeys.running()) << "the JACK server took no client";
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("varnel-bytes-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string song = (folder / "\xff\xfe.mid").string();
    const std::string take = (folder / "take\xe9.mid").string();
    std::filesystem::copy_file(kDemoSong, song);
    const ChildOutput output("bytes");
    const pid_t varnel = Spawn({VARNEL_BINARY, "--headless", song, "--output", recorder.inputName(),
                                "--input", silentKeys.outputName(), "--record", take},
                               {"VARNEL_MIDI_BACKENDS=jack"}, output);
    ASSERT_NE(varnel, 0);
    ASSERT_TRUE(WaitFor([&] { return recorder.arrivals().size() > 20; }, std::chrono::seconds(20)))
        << output.Err();
    ASSERT_EQ(kill(varnel, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(varnel, std::chrono::seconds(10)), 128 + SIGTERM) << output.Err();
    EXPECT_EQ(output.Out().rfind("Playing " + song + ": ", 0), 0u) << output.Out();
    EXPECT_NE(output.Out().find("; the performance is in " + take), std::string::npos)
        << output.Out();
    EXPECT_GT(std::filesystem::file_size(take), 100u);
    std::filesystem::remove_all(folder);
}

// The window on a machine with no display, or with one that cannot be
// reached: one line that says so and points to --headless, status 2.
TEST(WindowWithoutDisplayTest, IsOneLineAndStatusTwo) {
    const std::string line = "varnel: no display was found for the window (varnel --headless "
                             "SONG.mid plays without one)\n";
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{}, {"DISPLAY=:97"}, {"QT_QPA_PLATFORM=xcb"}}) {
        SCOPED_TRACE(environment.empty() ? "none" : environment[0]);
        const ChildOutput output("no-display");
        const pid_t varnel = Spawn({VARNEL_BINARY, kDemoSong}, environment, output);
        ASSERT_NE(varnel, 0);
        EXPECT_EQ(ExitStatus(varnel, std::chrono::seconds(20)), 2);
        EXPECT_EQ(output.Err(), line);
        EXPECT_EQ(output.Out(), "");
    }
}

// A signal to the window is File > Exit: the output closes as it does, with
// every note silenced, and the process then ends by the signal.
TEST_F(HeadlessJackTest, AStopSignalClosesTheWindowAsExitDoes) {
    JackLoop recorder("varnel-e2e-window", JackLoop::Echo::No);
    ASSERT_TRUE(recorder.running()) << "the JACK server took no client";
    JackLoop silentKeys("varnel-e2e-window-keys", JackLoop::Echo::Yes);
    ASSERT_TRUE(silentKeys.running()) << "the JACK server took no client";
    const ChildOutput output("window");
    const pid_t varnel = Spawn({VARNEL_BINARY, kDemoSong, "--output", recorder.inputName(),
                                "--input", silentKeys.outputName()},
                               {"VARNEL_MIDI_BACKENDS=jack", "QT_QPA_PLATFORM=offscreen",
                                "XDG_CONFIG_HOME=" + std::string(testing::TempDir())},
                               output);
    ASSERT_NE(varnel, 0);
    ASSERT_TRUE(WaitFor([&] { return recorder.listening(); }, std::chrono::seconds(20)))
        << output.Err();
    ASSERT_EQ(kill(varnel, SIGTERM), 0);
    EXPECT_EQ(ExitStatus(varnel, std::chrono::seconds(10)), 128 + SIGTERM) << output.Err();
    const auto arrivals = recorder.arrivals();
    for (uint32_t channel = 0; channel < 16; ++channel) {
        EXPECT_TRUE(std::any_of(arrivals.begin(), arrivals.end(),
                                [&](const auto& a) { return a.message == (0x7BB0 | channel); }))
            << "all notes off, channel " << channel;
    }
}

namespace {

// A format 0 song of one track at 480 ticks a quarter, 120 a minute.
std::string WriteSong(const std::string& name, const std::vector<uint8_t>& events) {
    const std::string path =
        std::string(testing::TempDir()) + name + "-" + std::to_string(getpid()) + ".mid";
    std::vector<uint8_t> track = events;
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {
        'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
        1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(track.size())};
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return path;
}

} // namespace

// A second player is the keyboard: its song's sustain pedal, on channel 1,
// goes through a port of the test's into the first player's input.
TEST_F(HeadlessJackTest, ThePedalOfAMidiKeySourceReachesTheOutputOnBothHandsChannels) {
    JackLoop recorder("varnel-e2e-pedal-out", JackLoop::Echo::No);
    JackLoop keys("varnel-e2e-pedal-keys", JackLoop::Echo::Yes);
    JackLoop silent("varnel-e2e-pedal-silent", JackLoop::Echo::Yes);
    ASSERT_TRUE(recorder.running() && keys.running() && silent.running());
    // Four beats of a note on channel 3; the pedal down, a beat later up.
    const std::string song =
        WriteSong("pedal-song", {0x00, 0x92, 0x30, 0x64, 0x8F, 0x00, 0x82, 0x30, 0x00});
    const std::string pedal =
        WriteSong("pedal-keys", {0x00, 0xB0, 0x40, 0x7F, 0x83, 0x60, 0xB0, 0x40, 0x00});
    const ChildOutput playerOutput("pedal-player");
    const pid_t player = Spawn({VARNEL_BINARY, "--headless", song, "--output", recorder.inputName(),
                                "--input", keys.outputName()},
                               {"VARNEL_MIDI_BACKENDS=jack"}, playerOutput);
    ASSERT_NE(player, 0);
    ASSERT_TRUE(WaitFor([&] { return playerOutput.Out().starts_with("Playing "); },
                        std::chrono::seconds(20)))
        << playerOutput.Err();
    const ChildOutput keysOutput("pedal-source");
    const pid_t source = Spawn({VARNEL_BINARY, "--headless", pedal, "--output", keys.inputName(),
                                "--input", silent.outputName()},
                               {"VARNEL_MIDI_BACKENDS=jack"}, keysOutput);
    ASSERT_NE(source, 0);
    EXPECT_EQ(ExitStatus(source, std::chrono::seconds(20)), 0) << keysOutput.Err();
    EXPECT_EQ(ExitStatus(player, std::chrono::seconds(20)), 0) << playerOutput.Err();
    std::remove(song.c_str());
    std::remove(pedal.c_str());
    std::vector<uint32_t> arrived;
    for (const JackLoop::Arrival& arrival : recorder.arrivals()) arrived.push_back(arrival.message);
    const auto at = [&](uint32_t message) {
        return std::find(arrived.begin(), arrived.end(), message) - arrived.begin();
    };
    const auto stop = at(kMidiStop);
    for (const uint32_t channel : {0u, 1u}) {
        EXPECT_LT(at(0x7F40B0 | channel), stop) << "pedal down, channel " << channel + 1;
        EXPECT_LT(at(0x0040B0 | channel), stop) << "pedal up, channel " << channel + 1;
    }
}
