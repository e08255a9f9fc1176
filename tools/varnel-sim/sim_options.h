#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A hand that plays no channel.
inline constexpr uint16_t kNoHandChannel = 0;

struct SimOptions {
    std::string songPath;
    uint32_t shiftPercent = 100;
    uint16_t periodMs = 10;
    std::string keysPath;
    std::optional<uint32_t> steps;
    bool showTimingClock = false;
    // Each out line ends with the time its message was due, in microseconds
    // from the start.
    bool showTimes = false;
    bool solo = true;
    // The song channels the hands play, 1..16 or kNoHandChannel.
    uint16_t rightChannel = 1;
    uint16_t leftChannel = 2;
    // The channel (0..15) the keys are read from, or kSoloAnyChannel.
    uint8_t keysChannel = 0;
    // Bars, counted from 1, the last one included, played again and again;
    // none when lastBar is 0.
    uint32_t loopFirstBar = 0;
    uint32_t loopLastBar = 0;
    // A bar of clicks before the song.
    bool countIn = false;
    // Of the song's tempo.
    uint16_t tempoPercent = 100;
    // Where to write what the output received, as a song file; none when empty.
    std::string recordPath;
};

// The options, or none with the reason in error.
[[nodiscard]] std::optional<SimOptions> ParseSimOptions(int argc, char** argv, std::string& error);

inline constexpr const char* kSimUsage =
    "usage: varnel-sim SONG.mid [--shift PCT] [--period MS] [--keys FILE] [--steps N] [--clock] "
    "[--no-solo] [--right CH] [--left CH] [--keys-channel CH|any] [--tempo PCT] [--record OUT.mid] "
    "[--times] [--loop BAR:BAR] [--count-in]";
