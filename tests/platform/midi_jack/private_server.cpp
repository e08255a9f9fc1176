/*
 * Gives a test a jackd of its own: it spawns the daemon under a chosen name, polls until that name
 * accepts a client, and afterwards deletes the semaphore files the name left in /dev/shm. The
 * steps share nothing but the name, so the same string must be passed to each. Starting returns as
 * soon as the process exists, so a caller has to wait before it connects.
 */
#include "private_server.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <jack/jack.h>
#include <spawn.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnel_test {

pid_t startPrivateServer(const std::string& name) {
    const std::string server = "JACK_DEFAULT_SERVER=" + name;
    std::vector<char*> environment;
    // An inherited entry is left out, since a lookup among duplicates may find the old one first;
    // 20 is the length of the name with its equals sign.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "JACK_DEFAULT_SERVER=", 20) != 0) environment.push_back(*entry);
    }
    // The list only borrows its strings, so server must live until the spawn returns.
    environment.push_back(const_cast<char*>(server.c_str()));
    environment.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* arguments[] = {"jackd", "-S", "--no-realtime", "-d",   "dummy", "-r",
                               "48000", "-p", "256",           nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "jackd", &quiet, nullptr,
                                    const_cast<char* const*>(arguments), environment.data());
    posix_spawn_file_actions_destroy(&quiet);
    return failed ? 0 : pid;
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
