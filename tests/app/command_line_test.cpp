#include "app/command_line.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using Action = CommandLine::Action;

struct Good {
    QStringList arguments;
    Action action;
    QString song;
    QString input;
    QString output;
    std::optional<uint16_t> periodMs;
    std::optional<uint16_t> shiftPercent;
};

TEST(CommandLineTest, GoodCommandLines) {
    const Good cases[] = {
        {{}, Action::Window, {}, {}, {}, {}, {}},
        {{"song.mid"}, Action::Window, "song.mid", {}, {}, {}, {}},
        {{"--", "-odd.mid"}, Action::Window, "-odd.mid", {}, {}, {}, {}},
        {{"-"}, Action::Window, "-", {}, {}, {}, {}},
        {{"--headless", "a.mid"}, Action::Headless, "a.mid", {}, {}, {}, {}},
        {{"--headless=a.mid", "--period", "1", "--shift=0"},
         Action::Headless,
         "a.mid",
         {},
         {},
         1,
         0},
        {{"--input", "KeyStation", "--output=synth:midi_in", "b.mid"},
         Action::Window,
         "b.mid",
         "KeyStation",
         "synth:midi_in",
         {},
         {}},
        {{"--period", "10", "--shift", "100"}, Action::Window, {}, {}, {}, 10, 100},
        // The last of a repeated option counts.
        {{"--period", "5", "--period=7"}, Action::Window, {}, {}, {}, 7, {}},
        // A value is the next argument, whatever it starts with.
        {{"--input", "-1", "--output", "--x"}, Action::Window, {}, "-1", "--x", {}, {}},
        {{"--list-devices"}, Action::ListDevices, {}, {}, {}, {}, {}},
        {{"--headless", "a.mid", "--help"}, Action::Help, "a.mid", {}, {}, {}, {}},
        {{"--version", "--list-devices"}, Action::Version, {}, {}, {}, {}, {}},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QString error;
        const auto line = ParseCommandLine(c.arguments, error);
        ASSERT_TRUE(line) << error.toStdString();
        EXPECT_EQ(line->action, c.action);
        EXPECT_EQ(line->song, c.song);
        EXPECT_EQ(line->input, c.input);
        EXPECT_EQ(line->output, c.output);
        EXPECT_EQ(line->periodMs, c.periodMs);
        EXPECT_EQ(line->shiftPercent, c.shiftPercent);
    }
}

TEST(CommandLineTest, BadCommandLinesSayWhatIsWrongInOneLine) {
    const std::pair<QStringList, QString> cases[] = {
        {{"--period", "0"}, R"(--period takes 1 to 10 (ms), not "0")"},
        {{"--period", "11"}, R"(--period takes 1 to 10 (ms), not "11")"},
        {{"--period=+5"}, R"(--period takes 1 to 10 (ms), not "+5")"},
        {{"--period", " 5"}, R"(--period takes 1 to 10 (ms), not " 5")"},
        {{"--period", "5ms"}, R"(--period takes 1 to 10 (ms), not "5ms")"},
        {{"--period", "4294967301"}, R"(--period takes 1 to 10 (ms), not "4294967301")"},
        {{"--shift", "101"}, R"(--shift takes 0 to 100 (%), not "101")"},
        {{"--shift", "-1"}, R"(--shift takes 0 to 100 (%), not "-1")"},
        {{"--bogus"}, "unknown option --bogus (varnel --help lists the options)"},
        {{"--bogus=1"}, "unknown option --bogus (varnel --help lists the options)"},
        {{"-p"}, "unknown option -p (varnel --help lists the options)"},
        {{"--period"}, "--period needs a value: --period MS"},
        {{"--input="}, "--input needs a value: --input DEV"},
        {{"--headless"}, "--headless needs a value: --headless SONG.mid"},
        {{"--help=yes"}, "--help takes no value"},
        {{"a.mid", "b.mid"}, "only one file can be opened (a.mid, b.mid)"},
        {{"--headless", "a.mid", "b.mid"}, "only one file can be opened (a.mid, b.mid)"},
        {{"b.mid", "--headless", "a.mid"}, "only one file can be opened (b.mid, a.mid)"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QString error;
        EXPECT_FALSE(ParseCommandLine(arguments, error));
        EXPECT_EQ(error.toStdString(), message.toStdString());
    }
}

TEST(CommandLineTest, HelpNamesEveryOptionWithinEightyColumns) {
    const QStringList lines = UsageText().split(u'\n');
    for (const char* option : {"--headless SONG.mid", "--input DEV", "--output DEV", "--period MS",
                               "--shift PCT", "--list-devices", "--help", "--version"}) {
        EXPECT_TRUE(UsageText().contains(QString::fromUtf8(option))) << option;
    }
    for (const QString& line : lines) EXPECT_LE(line.size(), 80) << line.toStdString();
}

} // namespace
