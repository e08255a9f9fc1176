#include "platform/midi/rtmidi/jack_server.h"

#include <cstdlib>
#include <jack/jack.h>

namespace platform::rtmidi_backend {
namespace {

void quiet(const char*) {}

} // namespace

bool jackServerRunning() {
    // Without this a client may try to start a server itself and hang for seconds.
    setenv("JACK_NO_START_SERVER", "1", 0);
    // No server is the ordinary case on most desktops: not worth a complaint.
    auto* errorCallback = jack_error_callback;
    auto* infoCallback = jack_info_callback;
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    jack_client_t* client = jack_client_open("varnel-probe", JackNoStartServer, &status);
    if (client != nullptr) jack_client_close(client);
    jack_set_error_function(errorCallback);
    jack_set_info_function(infoCallback);
    return client != nullptr;
}

} // namespace platform::rtmidi_backend
