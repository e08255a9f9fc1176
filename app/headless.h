#pragma once

// varnel --headless SONG.mid: the song played at once with no window and no
// connection to a window system, through the same document, player, ports
// and clock as the window, until it ends or until SIGINT, SIGTERM or SIGHUP
// stops it (MIDI stop, every sounding note off). A stop signal before the
// song starts ends the run with nothing played. The platform's own message
// pump serves the ports' and the clock's windows.
//
// The hands and the practice tempo are the command line's, 1 and 2 at 100 %
// without it; with --record the performance is written when the song ends or
// is stopped, also after a lost output.
//
// One line on out when the song starts and one when it ends; a failure is one
// line on err, and so is a song whose hands' channels hold no notes. The exit
// status: 0 when the song ended or was stopped and its recording written,
// kExitUsage when --input or --output names no device (or the computer
// keyboard, which needs the window) or --record names the song, kExitFailure
// when a device, the clock or the song cannot be had, the output is lost
// during play, or the recording cannot be written.
//
// The caller blocks the stop signals in every thread (BlockStopSignals at
// the start of main), and ends the process by the signal that stopped the
// run, if one did, once it has what it needs of the run.

#include "app/command_line.h"

#include <cstdio>

struct HeadlessEnd {
    int status = 0; // the exit status
    int signal = 0; // the stop signal that ended the run, or 0
};

[[nodiscard]] HeadlessEnd PlayHeadless(const CommandLine& commandLine, std::FILE* out,
                                       std::FILE* err);
