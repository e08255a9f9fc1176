#include "platform/midi/jack/jack_client.h"

#include <cstdlib>

namespace platform::jack_backend {
namespace {

void quiet(const char*) {}

// Once, before main and so before any thread of ours: setenv is unsafe while
// another thread reads the environment, and libjack's own threads read its
// message callbacks.
[[maybe_unused]] const bool setUpAtStart = [] {
    // Without this a client may try to start a server itself and hang for seconds.
    setenv("JACK_NO_START_SERVER", "1", 0);
    // No server is the ordinary case on most desktops: not worth a complaint.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    return true;
}();

} // namespace

jack_client_t* openClient(const char* name) {
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

bool serverRunning() {
    jack_client_t* client = openClient("varnel-probe");
    if (client != nullptr) jack_client_close(client);
    return client != nullptr;
}

} // namespace platform::jack_backend
