#pragma once

#include "key_script.h"
#include "sim_options.h"

#include <cstdio>
#include <string>

// Plays a song the way the application does, on virtual devices and the
// manual timer, one step after another, and writes what the output received.
// Returns the process's exit code.
[[nodiscard]] int RunSimulation(const SimOptions& options, const KeyScript& keys, std::FILE* output,
                                std::string& error);
