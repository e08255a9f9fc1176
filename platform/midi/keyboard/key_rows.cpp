#include "platform/midi/keyboard/key_rows.h"

#include <array>

namespace platform::keyboard_backend {
namespace {

// The right hand's keys, then the left hand's. Together the rows run up one C
// major scale: the left home row, the row above it, the right home row, the
// row above that.
constexpr std::array<RowKey, 23> kRowKeys{{
    {'H', 43, 60}, {'J', 44, 62}, {'K', 45, 64}, {'L', 46, 65}, {';', 47, 67}, {'\'', 48, 69},
    {'Y', 29, 71}, {'U', 30, 72}, {'I', 31, 74}, {'O', 32, 76}, {'P', 33, 77}, {'[', 34, 79},
    {']', 35, 81}, {'A', 38, 43}, {'S', 39, 45}, {'D', 40, 47}, {'F', 41, 48}, {'G', 42, 50},
    {'Q', 24, 52}, {'W', 25, 53}, {'E', 26, 55}, {'R', 27, 57}, {'T', 28, 59},
}};

// The key a character names on a US keyboard: its unshifted label.
char32_t unshifted(char32_t character) {
    if (character >= 'a' && character <= 'z') return character - 'a' + 'A';
    switch (character) {
    case ':':
        return ';';
    case '"':
        return '\'';
    case '{':
        return '[';
    case '}':
        return ']';
    default:
        return character;
    }
}

} // namespace

std::span<const RowKey> rowKeys() {
    return kRowKeys;
}

const RowKey* findRowKey(computer_keyboard::Key key) {
    const char32_t label = unshifted(key.character);
    for (const RowKey& row : kRowKeys) {
        if (key.scanCode != 0 ? row.scanCode == key.scanCode : char32_t(row.label) == label)
            return &row;
    }
    return nullptr;
}

} // namespace platform::keyboard_backend
