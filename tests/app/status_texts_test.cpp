// What the status line adds after the song's text.

#include "app/status_texts.h"

#include <gtest/gtest.h>

namespace {

// The wording follows the count: nothing at 0, the singular at 1, the plural from 2 on. The last
// count is above 4294967295, so one cut to 32 bits on its way to the text would show.
TEST(StatusTexts, MessagesSentEarlyAreSaidOnlyWhenThereAreAny) {
    struct Case {
        uint64_t messages;
        const char* text;
    } cases[] = {
        {0, ""},
        {1, "; 1 message went out early: the output could not keep up"},
        {2, "; 2 messages went out early: the output could not keep up"},
        {5000000000, "; 5000000000 messages went out early: the output could not keep up"},
    };
    for (const Case& c : cases) EXPECT_EQ(status::SentEarly(c.messages).toStdString(), c.text);
}

TEST(StatusTexts, MessagesTheOutputLostAreSaidWithTheNotesAmongThem) {
    // The notes come first, the other messages second: {7363, 2} is said as 7365 messages, 7363 of
    // them notes.
    struct Case {
        platform::MidiOutDropped dropped;
        const char* text;
    } cases[] = {
        {{0, 0}, ""},
        {{0, 1}, "; the output lost 1 message"},
        {{1, 0}, "; the output lost 1 message (1 note)"},
        {{7363, 2}, "; the output lost 7365 messages (7363 notes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(status::OutputDropped(c.dropped).toStdString(), c.text);
}

} // namespace
