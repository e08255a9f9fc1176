#pragma once

// What varnel's command line asks for, in GNU form: long options, each value
// after its option or after "=", a file as the only argument (the song that
// --headless plays), "--" before a file whose name starts with "-".

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Exit statuses besides 0.
inline constexpr int kExitFailure = 1; // a device, the clock, the song or the recording failed
inline constexpr int kExitUsage = 2;   // a bad option or value, or no such device

struct CommandLine {
    // In rising precedence: "--headless a.mid --help" helps.
    enum class Action { Window, Headless, ListDevices, Version, Help };

    Action action = Action::Window;
    // The file the window opens, or the song played headless; empty for none.
    QString song;
    // A device number, or a part of the device's name; empty for the default.
    QString input;
    QString output;
    // None: the frame's period and the document's percentage.
    std::optional<uint16_t> periodMs;
    std::optional<uint16_t> shiftPercent;
    // The hands' channels, 1..16 or kSoloNoChannel for none. None: the
    // window's saved choice, or 1 and 2 headless.
    std::optional<uint16_t> rightChannel;
    std::optional<uint16_t> leftChannel;
    // The channel (0..15) keys are read from, or kSoloAnyChannel. None: the
    // window's saved choice, or channel 1 headless.
    std::optional<uint8_t> keysChannel;
    // Headless only: bars, counted from 1, the last included, played again
    // and again; none while loopLastBar is 0.
    uint16_t loopFirstBar = 0;
    uint16_t loopLastBar = 0;
    // A bar of clicks before the song; for the window, this run only.
    bool countIn = false;
    // The practice tempo in percent; none: 100.
    std::optional<uint16_t> tempoPercent;
    // Headless only: where the performance is written when it ends.
    QString recordPath;
};

// The arguments after the program's name. Nullopt with a one-line message
// naming the option or the value at fault. --help, --version and
// --list-devices win over the other actions; --record needs --headless.
[[nodiscard]] std::optional<CommandLine> ParseCommandLine(const QStringList& arguments,
                                                          QString& error);
// What --help and --version print.
[[nodiscard]] QString UsageText();
[[nodiscard]] QString VersionText();
