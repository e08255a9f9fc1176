#pragma once

// Which computer keys play which notes.

#include "platform/midi/computer_keyboard.h"

#include <cstdint>
#include <span>

namespace platform::keyboard_backend {

inline constexpr uint8_t kFirstRightHandNote = 60;

struct RowKey {
    char label;        // as printed on a US keyboard
    uint32_t scanCode; // XKB keycode
    uint8_t note;
};

// The right hand's keys, then the left hand's, each home row first.
[[nodiscard]] std::span<const RowKey> rowKeys();
// Null for a key outside the rows.
[[nodiscard]] const RowKey* findRowKey(computer_keyboard::Key key);

} // namespace platform::keyboard_backend
