#pragma once

// jack_client_close asks the server to let the client go and waits for its
// answer: a server that was stopped (SIGSTOP, a debugger) keeps it waiting for
// as long as it is stopped. So a client of ours is closed on a thread of its
// own, and whoever closes it waits a bounded time.

#include <chrono>
#include <jack/jack.h>
#include <memory>

namespace platform::jack_backend {

// Closes the client on a thread of its own; true when that returned within
// the limit. Otherwise the thread goes on waiting for libjack, and keeps
// `keep` (what libjack's threads still reach) until it returns.
bool closeWithin(jack_client_t* client, std::shared_ptr<const void> keep,
                 std::chrono::milliseconds limit);
// Closes begun by closeWithin that libjack has not returned from yet.
[[nodiscard]] unsigned closesHeldUp() noexcept;

} // namespace platform::jack_backend
