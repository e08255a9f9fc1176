#pragma once

// How the performer left the window: its place and size, and the roll of the
// notes ahead below the form, kept in the user's settings beside the
// recent-file list.

#include <QByteArray>
#include <cstdint>

class QMainWindow;

// The frame as it was when the program last closed; nothing happens without
// a saved one or with one that does not fit this screen.
void RestoreWindowGeometry(QMainWindow& frame);
void SaveWindowGeometry(const QMainWindow& frame);

struct RollSettings {
    static constexpr int kDefaultHeight = 220;

    bool shown = true;
    uint32_t bars = 4;
    int height = kDefaultHeight; // pixels below the form
};

// Values out of range (a settings file edited by hand) keep their defaults.
[[nodiscard]] RollSettings SavedRollSettings();
void SaveRollSettings(const RollSettings& roll);
