#pragma once

// How the window starts: the devices its menus choose first, the clock's
// period, the time shift the spin shows, the hands and the practice tempo, as
// the command line set them.

#include "app/command_line.h"
#include "app/main_frame.h"
#include "app/tavlo_doc.h"

#include <QString>
#include <cstdint>
#include <optional>

struct StartSettings {
    uint16_t inputDevice = 0;
    uint16_t outputDevice = 0;
    uint16_t periodMs = CMainFrame::kClockPeriodMs;
    uint16_t shiftPercent = CTavloDoc::kDefaultShiftPercent;
    // As the command line gave them: none keeps the saved choice of hands.
    std::optional<uint16_t> rightChannel;
    std::optional<uint16_t> leftChannel;
    std::optional<uint16_t> tempoPercent; // none: 100
    // As the command line gave them, for this run: none keeps the saved choice.
    std::optional<uint8_t> keysChannel;
    bool countIn = false;
};

// Nullopt with a one-line message when --input or --output names no device,
// or more than one.
[[nodiscard]] std::optional<StartSettings> WindowStartSettings(const CommandLine& commandLine,
                                                               QString& error);
