/*
 * Merges the command line into the window's start settings: a value that was not given leaves the
 * default or stays empty, and a named device is looked up for its number. The first lookup that
 * fails ends the work.
 */
#include "app/start_settings.h"

#include "app/device_choice.h"

std::optional<StartSettings> WindowStartSettings(const CommandLine& commandLine, QString& error) {
    StartSettings settings;
    settings.periodMs = commandLine.periodMs.value_or(settings.periodMs);
    settings.shiftPercent = commandLine.shiftPercent.value_or(settings.shiftPercent);
    settings.rightChannel = commandLine.rightChannel;
    settings.leftChannel = commandLine.leftChannel;
    settings.tempoPercent = commandLine.tempoPercent;
    settings.keysChannel = commandLine.keysChannel;
    settings.countIn = commandLine.countIn;
    if (!commandLine.input.isEmpty()) {
        const auto input = FindDevice(DeviceKind::Input, commandLine.input, error);
        // Tests whether a device was found, not its number, so device 0 passes.
        if (!input) return std::nullopt;
        settings.inputDevice = uint16_t(*input);
    }
    if (!commandLine.output.isEmpty()) {
        const auto output = FindDevice(DeviceKind::Output, commandLine.output, error);
        if (!output) return std::nullopt;
        settings.outputDevice = uint16_t(*output);
    }
    return settings;
}
