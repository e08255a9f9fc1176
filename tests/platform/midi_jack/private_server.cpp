#include "private_server.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <jack/jack.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnel_test {

std::string privateServerName(const std::string& purpose) {
    const char* shared = std::getenv("JACK_DEFAULT_SERVER");
    return std::string(shared != nullptr ? shared : "varnel") + "-" + purpose;
}

namespace {

pid_t forkServer(const std::string& name, int deathSignal) {
    const std::string server = "JACK_DEFAULT_SERVER=" + name;
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "JACK_DEFAULT_SERVER=", 20) != 0) environment.push_back(*entry);
    }
    environment.push_back(const_cast<char*>(server.c_str()));
    environment.push_back(nullptr);
    // As scripts/with-jack.sh starts the shared one: synchronous, and a client
    // a loaded machine leaves unscheduled for a while keeps its port.
    const char* arguments[] = {"jackd", "-S", "-t",    "10000", "--no-realtime", "-d",
                               "dummy", "-r", "48000", "-p",    "256",           nullptr};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid > 0 ? pid : 0;
    // A server that outlived a test ended halfway (a sanitizer's report, a
    // crash, a time limit) would keep its place in JACK's short list of
    // servers: it gets the test's end as a signal. Only calls safe after a
    // fork until exec.
    prctl(PR_SET_PDEATHSIG, deathSignal);
    if (getppid() != parent) _exit(1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvpe("jackd", const_cast<char* const*>(arguments), environment.data());
    _exit(127);
}

} // namespace

pid_t startPrivateServer(const std::string& name, WhenOrphaned orphaned) {
    // JACK's list of servers is shared by the whole machine: while it is full
    // (other runs, a user's own servers) the server ends at once, and is
    // started again once a place may have come free.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const pid_t pid = forkServer(name, orphaned == WhenOrphaned::Kill ? SIGKILL : SIGTERM);
        if (pid == 0) return 0;
        const auto startDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < startDeadline) {
            if (privateServerUp(name, std::chrono::milliseconds(0))) return pid;
            ended = waitpid(pid, nullptr, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) return pid; // up later, or never: privateServerUp says
        if (std::chrono::steady_clock::now() > deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

bool privateServerUp(const std::string& name, std::chrono::milliseconds limit) {
    // No server yet is what the first tries find: not worth libjack's complaints.
    jack_set_error_function([](const char*) {});
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        jack_status_t status{};
        jack_client_t* probe =
            jack_client_open("varnel-test-probe", JackOptions(JackNoStartServer | JackServerName),
                             &status, name.c_str());
        if (probe != nullptr) {
            jack_client_close(probe);
            return true;
        }
        // Tested only after a failed try, so even a zero limit gets one probe.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void killPrivateServer(pid_t server, const std::string& name) {
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    const pid_t again = startPrivateServer(name);
    if (again != 0) {
        (void)privateServerUp(name, std::chrono::seconds(10));
        kill(again, SIGTERM);
        waitpid(again, nullptr, 0);
    }
    removeSemaphoresOf(name);
}

void removeSemaphoresOf(const std::string& server) {
    // The closing underscore keeps a server ending in 12 from matching the files of one ending in
    // 123.
    const std::string prefix = "jack_sem." + std::to_string(getuid()) + "_" + server + "_";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

} // namespace varnel_test
