#pragma once

#include <cstdio>
#include <cstdlib>

// How long a benchmark runs: its first argument in seconds, or the fallback.
// Anything but a positive number prints the usage and ends the program.
inline double RunSeconds(int argc, char** argv, double fallback, const char* usage) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : fallback;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s\n", usage);
        std::exit(2);
    }
    return seconds;
}
