#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SimOptions {
    std::string songPath;
    uint32_t shiftPercent = 100;
    uint16_t periodMs = 10;
    std::string keysPath;
    std::optional<uint32_t> steps;
    bool showTimingClock = false;
    bool solo = true;
};

// The options, or none with the reason in error.
[[nodiscard]] std::optional<SimOptions> ParseSimOptions(int argc, char** argv, std::string& error);

inline constexpr const char* kSimUsage =
    "usage: varnel-sim SONG.mid [--shift PCT] [--period MS] [--keys FILE] [--steps N] [--clock] "
    "[--no-solo]";
