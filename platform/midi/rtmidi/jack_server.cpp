#include "platform/midi/rtmidi/jack_server.h"

#include <cstdlib>
#include <jack/jack.h>

namespace platform::rtmidi_backend {
namespace {

void quiet(const char*) {}

// Once, before main and so before any thread of ours: setenv is unsafe while
// another thread reads the environment, and libjack's own threads read its
// message callbacks.
[[maybe_unused]] const bool setUpAtStart = [] {
    // Without this a client may try to start a server itself and hang for seconds.
    setenv("JACK_NO_START_SERVER", "1", 0);
    // No server is the ordinary case on most desktops: not worth a complaint.
    // Other failures come back through results.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    return true;
}();

} // namespace

bool jackServerRunning() {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("varnel-probe", JackNoStartServer, &status);
    if (client != nullptr) jack_client_close(client);
    return client != nullptr;
}

} // namespace platform::rtmidi_backend
