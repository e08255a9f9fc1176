/*
 * Installs FluidSynth's log handlers for the whole process, printing the two gravest levels and
 * discarding the rest.
 */
#include "platform/midi/synth/fluid_log.h"

#include <cstdio>
#include <fluidsynth.h>
#include <mutex>

namespace platform::synth_backend {
namespace {

void printError(int /*level*/, const char* message, void* /*data*/) {
    std::fprintf(stderr, "fluidsynth: %s\n", message);
}

void drop(int /*level*/, const char* /*message*/, void* /*data*/) {}

} // namespace

void routeFluidLog() {
    static std::once_flag routed;
    // Both the backend and the engine call this; later calls change nothing, and one arriving
    // during the first waits for it to finish.
    std::call_once(routed, [] {
        fluid_set_log_function(FLUID_PANIC, printError, nullptr);
        fluid_set_log_function(FLUID_ERR, printError, nullptr);
        fluid_set_log_function(FLUID_WARN, drop, nullptr);
        fluid_set_log_function(FLUID_INFO, drop, nullptr);
        fluid_set_log_function(FLUID_DBG, drop, nullptr);
    });
}

} // namespace platform::synth_backend
