#pragma once

#include <cstdint>

// A status filter is a 32-bit mask; a set bit drops the short messages whose
// status byte maps to it. Channel messages map to (status / 16) - 8, 0xF0..0xF6
// to (status - 0xF0) + 7, 0xF8..0xFF to (status - 0xF8) + 14. Data bytes and
// 0xF7 have no bit and are never filtered.
inline constexpr int StatusFilterBit(uint8_t status) {
    if (status < 0x80 || status == 0xF7) return -1;
    if (status < 0xF0) return (status >> 4) - 8;
    if (status < 0xF7) return (status - 0xF0) + 7;
    return (status - 0xF8) + 14;
}

inline constexpr bool StatusFiltered(uint32_t mask, uint8_t status) {
    const int bit = StatusFilterBit(status);
    return bit >= 0 && (mask >> bit & 1u) != 0;
}

inline constexpr uint32_t kDefaultInputFilter = 0x38B800;
