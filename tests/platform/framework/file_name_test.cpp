// File names as text: every byte string comes back exactly, and valid UTF-8
// reads as the text it spells.

#include "platform/framework/file_name.h"

#include <gtest/gtest.h>

namespace {

using framework::FileNameBytes;
using framework::FileNameFromBytes;

TEST(FileName, AnyBytesComeBackAsTheyWere) {
    const QByteArray names[] = {
        "song.mid",
        "\xff\xfe.mid",
        "take\xe9.mid",                     // Latin-1
        "caf\xc3\xa9 \xf0\x9f\x8e\xb9.mid", // UTF-8, a character past the BMP too
        "\xc0\xaf",                         // an overlong '/'
        "\xed\xa0\x80",                     // an encoded surrogate
        "\xf4\x90\x80\x80",                 // past U+10FFFF
        "\xe2\x82",                         // cut short at the end
        "\xe2\x82x",                        // cut short before another byte
        "\x80\xbf\xfe\xff",
    };
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        EXPECT_EQ(FileNameBytes(FileNameFromBytes(name)), name);
    }
}

TEST(FileName, ValidUtf8IsItsTextAndOtherBytesAreEscapes) {
    const QByteArray utf8 = "caf\xc3\xa9 \xf0\x9f\x8e\xb9.mid";
    EXPECT_EQ(FileNameFromBytes(utf8), QString::fromUtf8(utf8));
    EXPECT_EQ(FileNameBytes(QString::fromUtf8(utf8)), utf8);
    const QString escaped = FileNameFromBytes("a\xe9");
    ASSERT_EQ(escaped.size(), 2);
    EXPECT_EQ(escaped[1].unicode(), 0xDCE9);
    // A lone surrogate no byte escapes to is written as a replacement character.
    EXPECT_EQ(FileNameBytes(QString(QChar(0xD800))), QByteArray("\xef\xbf\xbd"));
}

} // namespace
