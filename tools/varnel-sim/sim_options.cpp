/*
 * Turns the command line into a SimOptions in one pass from left to right. Small parsers check the
 * text of numbers, channels and bars; ParseSimOptions picks the one an option needs, stores what
 * it yields and words the failure. The first bad argument ends the pass with no options and a
 * reason in error. An option that is not given keeps the default set in SimOptions, and one given
 * twice keeps its last value.
 */
#include "sim_options.h"

#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"

#include <charconv>
#include <string_view>

namespace {

// The text must be a decimal number from its first character to its last: from_chars takes no
// leading space or sign, and stop == end turns down "10x". Empty text and a number too big for 32
// bits come back as an error. A number outside low..high is still left in value, so value counts
// only when the result is true.
[[nodiscard]] bool ParseNumber(std::string_view text, uint32_t low, uint32_t high,
                               uint32_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value >= low && value <= high;
}

// A hand's channel: 1..16, or "none" for kNoHandChannel.
[[nodiscard]] bool ParseChannel(std::string_view text, uint16_t& channel) {
    if (text == "none") {
        channel = kNoHandChannel;
        return true;
    }
    uint32_t number = 0;
    // The number is kept as typed, which leaves 0 free to mean kNoHandChannel.
    if (!ParseNumber(text, 1, 16, number)) return false;
    channel = uint16_t(number);
    return true;
}

// The keys' channel: 1..16, or "any" for kSoloAnyChannel.
[[nodiscard]] bool ParseKeysChannel(std::string_view text, uint8_t& channel) {
    uint16_t number = 0;
    if (text == "any") {
        channel = kSoloAnyChannel;
        return true;
    }
    // "none" is refused before ParseChannel can accept it: its 0 would become 255 in the
    // subtraction below.
    if (text == "none" || !ParseChannel(text, number)) return false;
    // Keys count channels from 0, unlike the hands, so "10" is stored as 9.
    channel = uint8_t(number - 1);
    return true;
}

// "FIRST:LAST", bars counted from 1, LAST not before FIRST.
[[nodiscard]] bool ParseBars(std::string_view text, uint32_t& first, uint32_t& last) {
    const size_t colon = text.find(':');
    // The order matters, as first has to be read before it can serve as the lower bound for last.
    // "5:5" is one bar, "5:3" fails because 3 is below 5, and "3:5:7" fails on the second colon.
    return colon != text.npos && ParseNumber(text.substr(0, colon), 1, 99999, first) &&
           ParseNumber(text.substr(colon + 1), first, 99999, last);
}

} // namespace

std::optional<SimOptions> ParseSimOptions(int argc, char** argv, std::string& error) {
    SimOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // For the options named here, the end of the line is refused before a branch reads the
        // next argument. That argument is taken as it stands, so "--record --clock" records to a
        // file called --clock.
        const bool takesValue = arg == "--shift" || arg == "--period" || arg == "--keys" ||
                                arg == "--steps" || arg == "--right" || arg == "--left" ||
                                arg == "--tempo" || arg == "--record" || arg == "--keys-channel";
        if (takesValue && i + 1 == argc) {
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        }
        uint32_t number = 0;
        if (arg == "--shift") {
            if (!ParseNumber(argv[++i], 0, 100, number)) {
                error = "--shift takes a percentage from 0 to 100";
                return std::nullopt;
            }
            options.shiftPercent = number;
        } else if (arg == "--period") {
            if (!ParseNumber(argv[++i], 1, 1000, number)) {
                error = "--period takes milliseconds from 1 to 1000";
                return std::nullopt;
            }
            options.periodMs = uint16_t(number);
        } else if (arg == "--record") {
            options.recordPath = argv[++i];
        } else if (arg == "--keys") {
            options.keysPath = argv[++i];
        } else if (arg == "--steps") {
            // 0 is a real limit and differs from leaving the option out, which keeps steps empty.
            if (!ParseNumber(argv[++i], 0, UINT32_MAX, number)) {
                error = "--steps takes a step count";
                return std::nullopt;
            }
            options.steps = number;
        } else if (arg == "--right" || arg == "--left") {
            uint16_t& channel = arg == "--right" ? options.rightChannel : options.leftChannel;
            if (!ParseChannel(argv[++i], channel)) {
                error = std::string(arg) + " takes a channel from 1 to 16, or none";
                return std::nullopt;
            }
        } else if (arg == "--keys-channel") {
            if (!ParseKeysChannel(argv[++i], options.keysChannel)) {
                error = "--keys-channel takes a channel from 1 to 16, or any";
                return std::nullopt;
            }
        } else if (arg == "--loop") {
            if (!ParseBars(argv[++i], options.loopFirstBar, options.loopLastBar)) {
                error = "--loop takes bars FIRST:LAST, from 1, LAST not before FIRST";
                return std::nullopt;
            }
        } else if (arg == "--tempo") {
            // The bounds are tested first, so the narrowing cast only sees a number within them;
            // 101 passes the bounds and is left to the second test.
            if (!ParseNumber(argv[++i], kSyncTempoPercentMin, kSyncTempoPercentMax, number) ||
                !SyncTempoPercentValid(uint16_t(number))) {
                error = "--tempo takes a percentage from 25 to 200 in steps of 5";
                return std::nullopt;
            }
            options.tempoPercent = uint16_t(number);
        } else if (arg == "--clock") {
            options.showTimingClock = true;
        } else if (arg == "--times") {
            options.showTimes = true;
        } else if (arg == "--count-in") {
            options.countIn = true;
        } else if (arg == "--no-solo") {
            options.solo = false;
        } else if (arg.starts_with("--") || !options.songPath.empty()) {
            // A second song also ends here, since songPath is already filled. An argument with a
            // single dash passes as a song's path.
            error = "unexpected argument " + std::string(arg);
            return std::nullopt;
        } else {
            options.songPath = arg;
        }
    }
    if (options.songPath.empty()) {
        error = "no song given";
        return std::nullopt;
    }
    return options;
}
