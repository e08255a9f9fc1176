#pragma once

// The window's connection to the window system. Without a display Qt would
// print lines of its own and abort; the player says instead, in one line,
// that no display was found and that --headless plays without one, and ends
// with kExitUsage.

#include <QApplication>
#include <memory>

// Null when the platform Qt would choose needs a display server and neither
// DISPLAY nor WAYLAND_DISPLAY names one. A display named that Qt cannot
// reach ends the process here, with that line.
[[nodiscard]] std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv);
