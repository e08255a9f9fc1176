/*
 * Checks how a MIDI status byte decides the length of a short message, and how the bytes of a
 * message are packed into one 32-bit word. A length of 0 stands for a byte that begins no short
 * message.
 */
#include "platform/midi/short_message.h"

#include <gtest/gtest.h>

namespace {

using platform::midi_backend::packShortMessage;
using platform::midi_backend::shortMessageLength;

TEST(ShortMessageTest, LengthFollowsTheStatusByte) {
    struct Case {
        uint8_t status;
        size_t length;
    };
    const Case cases[] = {
        {0x00, 0}, {0x7F, 0}, // data bytes: no running status here
        {0x80, 3}, {0x9F, 3}, {0xAF, 3}, {0xB0, 3}, {0xC0, 2}, {0xCF, 2}, {0xD5, 2}, {0xE0, 3},
        {0xF0, 0}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF4, 0}, {0xF5, 0}, {0xF6, 1}, {0xF7, 0},
        {0xF8, 1}, {0xF9, 0}, {0xFA, 1}, {0xFC, 1}, {0xFD, 0}, {0xFE, 1}, {0xFF, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortMessageLength(c.status), c.length) << std::hex << int{c.status};
    }
}

TEST(ShortMessageTest, PacksStatusIntoTheLowByte) {
    const uint8_t noteOn[] = {0x90, 0x3C, 0x64};
    const uint8_t program[] = {0xC1, 0x05};
    const uint8_t clock[] = {0xF8};
    // The first byte goes to bits 0 to 7, the second to 8 to 15 and the third to 16 to 23, so
    // 0x90, 0x3C, 0x64 becomes 0x643C90.
    EXPECT_EQ(packShortMessage(noteOn, 3), 0x643C90u);
    EXPECT_EQ(packShortMessage(program, 2), 0x05C1u);
    EXPECT_EQ(packShortMessage(clock, 1), 0xF8u);
}

} // namespace
