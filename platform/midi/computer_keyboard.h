#pragma once

// The computer's keyboard as a MIDI input: the device "Computer Keyboard",
// last in the input list. The window reads its own key events (while it has
// the focus) and hands them to the functions below; this side knows no
// toolkit. While the device is open, the keys of two letter rows play on MIDI
// channel 1, as note-on and note-off messages that reach the device's callback
// on the service thread, in the order of the calls:
//
//   right hand, notes 60 and up:  H J K L ; '  and the row above, Y U I O P [ ]
//   left hand, notes below 60:    A S D F G    and the row above, Q W E R T
//
// Any key of a row plays the next note of its hand, so only the split matters;
// the keys run up one C major scale (G1 to D2 on A..G, E2 to B2 on Q..T, C3 to
// A3 on H..', B3 to A4 on Y..]; note 60 is C3 in this program's texts).
// Velocity 90, or 120 while Shift is held; note-offs carry velocity 64.
//
// Call from one thread at a time (the user-interface thread); never blocks for
// long. Wiring, for a Qt window's event filter:
//   KeyPress:   if (keyPressed({e->nativeScanCode(), char32_t(e->key())}, mods, e->isAutoRepeat()))
//                   consume the event;
//   KeyRelease: if (keyReleased({e->nativeScanCode(), char32_t(e->key())}, e->isAutoRepeat()))
//                   consume the event;
//   FocusOut (or the window deactivated): releaseAll();
// with mods built from Qt::ShiftModifier -> kShift, ControlModifier -> kControl,
// AltModifier -> kAlt, MetaModifier -> kMeta.

#include <cstdint>
#include <string>

namespace platform::computer_keyboard {

inline constexpr const char* kDeviceName = "Computer Keyboard";

// A key as the toolkit reports it; either field names it.
struct Key {
    // The XKB keycode of the physical key (what Qt's nativeScanCode() gives on
    // X11 and Wayland), or 0 when unknown. When not 0 it decides alone, so the
    // rows lie where they do on a US keyboard whatever the layout.
    uint32_t scanCode = 0;
    // The key's character: Qt's key() is one for these keys (Qt::Key_H == 'H',
    // Qt::Key_Semicolon == ';'). Either case, and the shifted US forms ':' '"'
    // '{' '}', name the same key, so a release matches its press whatever
    // Shift did in between.
    char32_t character = 0;
};

// Modifier bits held at a press.
inline constexpr uint32_t kShift = 1;
inline constexpr uint32_t kControl = 2;
inline constexpr uint32_t kAlt = 4;
inline constexpr uint32_t kMeta = 8;

// Plays the next note of the key's hand. True when the window should take the
// event: a row key while the device is open and neither Ctrl, Alt nor Meta is
// held (with those the key stays a shortcut and plays nothing). An auto-repeat,
// or a second press of a key already down, sends nothing and returns true.
[[nodiscard]] bool keyPressed(Key key, uint32_t modifiers, bool autoRepeat);
// Ends the note of a key that is down (any modifiers); an auto-repeat release
// sends nothing. True when the key was down, or is a row key while the device
// is open.
[[nodiscard]] bool keyReleased(Key key, bool autoRepeat);
// Note-offs for every key down, in the order they went down: for focus loss.
void releaseAll();

// The mapping in one line, for the status area:
// "Keys: right hand H J K L ; ' Y U I O P [ ], left hand A S D F G Q W E R T, Shift for accents"
[[nodiscard]] std::string mappingText();

} // namespace platform::computer_keyboard
