#pragma once

// What the JACK end-to-end tests share: whether they have a server, and waits
// long enough for a loaded machine that never last for ever.

#include <chrono>
#include <cstdlib>
#include <thread>

namespace varnel_test {

// Set by scripts/with-jack.sh once its server takes clients.
[[nodiscard]] inline bool jackServerRunning() {
    return std::getenv("VARNEL_JACK_SERVER_RUNNING") != nullptr;
}

inline constexpr const char* kNoJackServer = "no JACK server (run under scripts/with-jack.sh)";

template <typename Done>
bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace varnel_test
