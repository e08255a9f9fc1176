#pragma once

// Packed short messages (status in the low byte, then data1, data2) and the
// bytes a MIDI port takes.

#include <cstddef>
#include <cstdint>

namespace platform::midi_backend {

// Bytes of the message a status byte begins; 0 for what a short message
// cannot carry (a data byte, system exclusive, undefined statuses).
[[nodiscard]] constexpr size_t shortMessageLength(uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF6:
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
        return 1;
    default:
        return 0;
    }
}

[[nodiscard]] constexpr uint32_t packShortMessage(const uint8_t* bytes, size_t length) {
    uint32_t packed = 0;
    for (size_t n = 0; n < length && n < 3; ++n) packed |= uint32_t{bytes[n]} << (8 * n);
    return packed;
}

} // namespace platform::midi_backend
