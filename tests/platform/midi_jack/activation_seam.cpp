/*
 * Calls to jack_activate land in the wrapper here, which fails them while an atomic flag is set
 * and otherwise passes them on.
 */
#include "activation_seam.h"

#include <atomic>
#include <jack/jack.h>

namespace {

std::atomic<bool> refused{false};

} // namespace

extern "C" int __real_jack_activate(jack_client_t* client);

extern "C" int __wrap_jack_activate(jack_client_t* client) {
    if (refused.load()) return -1;
    return __real_jack_activate(client);
}

namespace varnel_test {

void refuseJackActivation(bool refuse) {
    refused.store(refuse);
}

} // namespace varnel_test
