#pragma once

// The practice switches the performer turns on in the window, kept in the
// user's settings beside the hands' channels.

struct PracticeSettings {
    bool keysFromAnyChannel = false;
    bool countIn = false;
};

[[nodiscard]] PracticeSettings SavedPracticeSettings();
void SavePracticeSettings(const PracticeSettings& settings);
