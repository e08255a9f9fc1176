#pragma once

// varnel --headless SONG.mid: the song played at once with no window and no
// connection to a window system, through the same document, player, ports
// and clock as the window, until it ends or until SIGINT or SIGTERM stops it
// (MIDI stop, every sounding note off). The platform's own message pump
// serves the ports' and the clock's windows.
//
// One line on out when the song starts and one when it ends; a failure is one
// line on err. The exit status: 0 when the song ended or was stopped,
// kExitUsage when --input or --output names no device (or the computer
// keyboard, which needs the window), kExitFailure when a device, the clock or
// the song cannot be had, or the output is lost during play.

#include "app/command_line.h"

#include <cstdio>

[[nodiscard]] int PlayHeadless(const CommandLine& commandLine, std::FILE* out, std::FILE* err);
