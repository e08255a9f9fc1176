#include "platform/midi/device_registry.h"
#include "platform/midi/midi_service.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <jack/jack.h>

namespace {

using namespace platform;

std::atomic<int> complaints{0};

// Listing devices may run on any thread while others read the environment or
// libjack's message callbacks: it must change neither. Exits with a bit for
// each fault found.
[[noreturn]] void listJackDevicesWithoutAServer() {
    unsetenv("JACK_NO_START_SERVER");
    setenv("JACK_DEFAULT_SERVER", "varnel-no-such-server", 1);
    jack_set_error_function([](const char*) { complaints.fetch_add(1); });
    midi_registry::enableOnly({"jack"});
    midiRefreshDevices();
    int faults = 0;
    if (std::getenv("JACK_NO_START_SERVER") != nullptr) faults |= 1;
    // The failed connection was reported to the handler in force, not to one
    // swapped in for the listing.
    if (complaints.load() == 0) faults |= 2;
    if (midiOutGetNumDevs() != 0 || midiInGetNumDevs() != 0) faults |= 4;
    std::_Exit(faults);
}

TEST(JackProbeTest, ListingLeavesTheEnvironmentAndLibjacksCallbacksAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(listJackDevicesWithoutAServer(), ::testing::ExitedWithCode(0), "");
}

} // namespace
