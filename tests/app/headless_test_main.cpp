// The headless player's tests run in a process set up as varnel's main sets
// itself up: the stop signals blocked before any thread, so that a signal
// the tests send waits for the player to read it.

#include "app/stop_signals.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    BlockStopSignals();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
