/*
 * Parses the options, reads the key script if one was given, and runs the simulation with its
 * output on stdout. Bad options or a bad script exit with 2; otherwise the result of RunSimulation
 * is the exit status.
 */
#include "key_script.h"
#include "sim_options.h"
#include "sim_player.h"

#include <cstdio>

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseSimOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "varnel-sim: %s\n%s\n", error.c_str(), kSimUsage);
        return 2;
    }
    KeyScript keys;
    if (!options->keysPath.empty()) {
        auto script = ReadKeyScript(options->keysPath, error);
        if (!script) {
            std::fprintf(stderr, "varnel-sim: %s\n", error.c_str());
            return 2;
        }
        keys = std::move(*script);
    }
    const int result = RunSimulation(*options, keys, stdout, error);
    if (result != 0) std::fprintf(stderr, "varnel-sim: %s\n", error.c_str());
    return result;
}
