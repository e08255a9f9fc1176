#pragma once

#include "platform/midi/midi_service.h"
#include "platform/window/window.h"

// Window messages the MIDI layer posts.
inline constexpr platform::UINT WM_MIDI_OUTSYSEX = 0x5450; // buffer, port -> port's hidden window
inline constexpr platform::UINT WM_MIDI_BEAT = 0x5452;     // 0, clock -> clock wrapper
inline constexpr platform::UINT WM_MIDI_OUTLOW = 0x5453;   // 0, port -> output wrapper
inline constexpr platform::UINT WM_MIDI_SYNCDONE = 0x5457; // 0, clock -> clock wrapper
// A user event (status 1..0x7F) arrives as WM_MIDI_USERBASE + status with
// lParam = data1 << 16 | data2 << 8 | data3.
inline constexpr platform::UINT WM_MIDI_USERBASE = 0x546D;

using platform::MM_MIM_CLOSE;
using platform::MM_MIM_DATA;
using platform::MM_MOM_CLOSE;

// Class names of the ports' hidden notification windows.
inline constexpr const char* kOutPortClassName = "TorvelOutClass";
inline constexpr const char* kInPortClassName = "TorvelInClass";

// A port's hidden notification window: disabled, top-level, named after its
// class. Null when it cannot be made.
inline platform::HWND CreatePortWindow(const char* className) {
    using namespace platform;
    return CreateWindowExA(0, className, className, WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}
