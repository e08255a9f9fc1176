#pragma once

// A JACK server of a test's own (dummy driver, no real-time scheduling), in a
// child process, so that the test can stop it under its clients without
// touching the server the other tests share. JACK lists at most 8 servers,
// and a server that was killed (not stopped) keeps its place under a name no
// later server takes over: stop it with SIGTERM and wait for it.

#include <chrono>
#include <string>
#include <sys/types.h>

namespace varnel_test {

// The server's PID, 0 when no child could be started (a jackd that is not
// there is a server that never comes up). Only the server's environment names
// it (JACK_DEFAULT_SERVER). It is stopped when the thread that started it ends.
[[nodiscard]] pid_t startPrivateServer(const std::string& name);
// True once the named server takes clients; false when limit passed first.
[[nodiscard]] bool privateServerUp(const std::string& name, std::chrono::milliseconds limit);
// A server stopped while clients are still connected leaves a semaphore file
// per client behind; only this server's, never another's, are removed.
void removeSemaphoresOf(const std::string& server);

} // namespace varnel_test
