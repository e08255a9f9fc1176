// The pieces of system-exclusive messages joined into whole ones.

#include "platform/midi/jack/sysex_assembly.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::jack_backend::SysexAssembly;

using Bytes = std::vector<uint8_t>;

// Feeds each case piece by piece into a fresh assembly and compares both the messages that come
// out and the number dropped.
TEST(SysexAssembly, PiecesBecomeWholeMessagesOrAreDroppedWhole) {
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        std::vector<Bytes> wholes;
        unsigned dropped;
    } cases[] = {
        {"a whole message in one piece", {{0xF0, 1, 0xF7}}, {{0xF0, 1, 0xF7}}, 0},
        {"a tail of data bytes", {{0xF0, 1, 2}, {3, 0xF7}}, {{0xF0, 1, 2, 3, 0xF7}}, 0},
        {"a lone end", {{0xF0, 1, 2}, {0xF7}}, {{0xF0, 1, 2, 0xF7}}, 0},
        {"three pieces", {{0xF0, 1}, {2}, {3, 0xF7}}, {{0xF0, 1, 2, 3, 0xF7}}, 0},
        {"a new message before the end", {{0xF0, 1}, {0xF0, 2, 0xF7}}, {{0xF0, 2, 0xF7}}, 1},
        {"too long for the room",
         {{0xF0, 1, 2, 3}, {4, 5, 6, 7}, {8, 0xF7}, {0xF0, 9, 0xF7}},
         {{0xF0, 9, 0xF7}},
         1},
        {"a piece of its own", {{0xF7, 0xF8}}, {{0xF7, 0xF8}}, 0},
    };
    for (const Case& c : cases) {
        // Room for 8 bytes: the message in the too-long case would come to 10. It must count as
        // one drop however many pieces it had, and the message after it must still come through.
        SysexAssembly assembly(8);
        std::vector<Bytes> wholes;
        unsigned dropped = 0;
        for (const Bytes& piece : c.pieces) {
            const auto taken = assembly.take(piece);
            // One piece can both drop and complete: in the case of a new message before the end,
            // the second piece gives up the first message and is itself whole.
            dropped += taken.dropped;
            // An empty whole means that this piece finished no message.
            if (!taken.whole.empty()) wholes.emplace_back(taken.whole.begin(), taken.whole.end());
        }
        EXPECT_EQ(wholes, c.wholes) << c.what;
        EXPECT_EQ(dropped, c.dropped) << c.what;
    }
}

} // namespace
