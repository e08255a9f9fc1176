#pragma once

// Every JACK client of ours opens here, and none ever starts a server: at
// start-up the process sets JACK_NO_START_SERVER unless the user set it, and
// silences libjack's messages (failures come back through results).

#include <jack/jack.h>

namespace platform::jack_backend {

// Null when no server takes the client.
[[nodiscard]] jack_client_t* openClient(const char* name);
// True when a server takes clients.
[[nodiscard]] bool serverRunning();

} // namespace platform::jack_backend
