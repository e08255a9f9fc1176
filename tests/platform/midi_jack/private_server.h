#pragma once

// A JACK server of a test's own (dummy driver, no real-time scheduling), in a
// child process, so that the test can stop it under its clients without
// touching the server the other tests share. JACK lists at most 8 servers,
// and a server that was killed (not stopped) keeps its place until a server
// of the same name starts: stop it with SIGTERM and wait for it, and name it
// with privateServerName, so that a place a killed run left is taken back.

#include <chrono>
#include <string>
#include <sys/types.h>

namespace varnel_test {

// The shared server's name (scripts/with-jack.sh takes it from a small pool)
// and the purpose: the same in every run that shares that name, and no other
// run's at the same time.
[[nodiscard]] std::string privateServerName(const std::string& purpose);
// The server's PID once it takes clients, or once 10 s have passed; 0 when no
// child could be started, or when for a minute every server started ended at
// once (JACK's list of servers full). A jackd that is not there is a server
// that never comes up. Only the server's environment names
// it (JACK_DEFAULT_SERVER). It is stopped when the thread that started it ends.
// When the thread that started it ends first, SIGTERM ends the server and
// frees its place; a server the test stops (SIGSTOP) would hold that signal
// and its place for good, and gets SIGKILL.
enum class WhenOrphaned { Terminate, Kill };
[[nodiscard]] pid_t startPrivateServer(const std::string& name,
                                       WhenOrphaned orphaned = WhenOrphaned::Terminate);
// True once the named server takes clients; false when limit passed first.
[[nodiscard]] bool privateServerUp(const std::string& name, std::chrono::milliseconds limit);
// Kills the server (one that is stopped, or slow to end), then frees its
// place in JACK's list by starting one of the same name and stopping it.
void killPrivateServer(pid_t server, const std::string& name);
// A server stopped while clients are still connected leaves a semaphore file
// per client behind; only this server's, never another's, are removed.
void removeSemaphoresOf(const std::string& server);

} // namespace varnel_test
