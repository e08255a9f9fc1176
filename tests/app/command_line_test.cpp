/*
 * Checks ParseCommandLine and UsageText with tables of argument lists, each list starting after
 * the program's name. Two tables hold accepted lines and the fields they must give, split into the
 * general options and those for hands, tempo and recording. A third holds refused lines with the
 * exact error text, so a reworded message must be changed here as well. The last test ties the
 * help text to the option names and placeholders.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using Action = CommandLine::Action;

// One accepted line with the fields compared for it. The rows fill it by position, so a new field
// belongs at the end or in every row.
struct Good {
    QStringList arguments;
    Action action;
    QString song;
    QString input;
    QString output;
    // Empty means the option was not given, which differs from a given 0: --shift=0 expects 0,
    // while a line without --shift expects no value.
    std::optional<uint16_t> periodMs;
    std::optional<uint16_t> shiftPercent;
};

TEST(CommandLineTest, GoodCommandLines) {
    // The rows with dashes fix where options end. After "--" an argument is a song even if it
    // looks like an option, so "--headless -- --help" opens a song called --help and shows no
    // help. A lone "-" is a song name too. Where several actions are asked for, Help wins over
    // Headless, and Version over ListDevices.
    const Good cases[] = {
        {{}, Action::Window, {}, {}, {}, {}, {}},
        {{"song.mid"}, Action::Window, "song.mid", {}, {}, {}, {}},
        {{"--", "-odd.mid"}, Action::Window, "-odd.mid", {}, {}, {}, {}},
        {{"-"}, Action::Window, "-", {}, {}, {}, {}},
        {{"--headless", "a.mid"}, Action::Headless, "a.mid", {}, {}, {}, {}},
        // --headless is a flag: the song is the file argument, wherever it is.
        {{"a.mid", "--headless"}, Action::Headless, "a.mid", {}, {}, {}, {}},
        {{"--headless", "--", "-dash.mid"}, Action::Headless, "-dash.mid", {}, {}, {}, {}},
        {{"--headless", "--", "--help"}, Action::Headless, "--help", {}, {}, {}, {}},
        {{"--headless", "--period", "1", "song.mid"}, Action::Headless, "song.mid", {}, {}, 1, {}},
        {{"--headless", "--output", "synth", "-"}, Action::Headless, "-", {}, "synth", {}, {}},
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
        // The joined arguments name the failing row, as the checks below are the same source lines
        // for each row.
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QString error;
        const auto line = ParseCommandLine(c.arguments, error);
        // The result is dereferenced below, so a refused line ends the test here and the rows
        // after it do not run.
        ASSERT_TRUE(line) << error.toStdString();
        EXPECT_EQ(line->action, c.action);
        EXPECT_EQ(line->song, c.song);
        EXPECT_EQ(line->input, c.input);
        EXPECT_EQ(line->output, c.output);
        // Optionals are compared whole: an empty one equals another empty one, but not one that
        // holds 0.
        EXPECT_EQ(line->periodMs, c.periodMs);
        EXPECT_EQ(line->shiftPercent, c.shiftPercent);
    }
}

// 0 is kSoloNoChannel: the hand left out.
struct GoodPractice {
    QStringList arguments;
    Action action;
    // Empty leaves the hand's channel unspecified, while 0 comes from an explicit "none".
    std::optional<uint16_t> rightChannel;
    std::optional<uint16_t> leftChannel;
    std::optional<uint16_t> tempoPercent;
    QString recordPath;
};

TEST(CommandLineTest, GoodHandsTemposAndRecordings) {
    // "none" is taken in any mix of cases, as "NoNe" shows, and both hands may share a channel.
    // Tempo is tried at both ends, 25 and 200, and at 55, a multiple of 5 that is not one of 10.
    // The row with --record before --headless shows that the need for --headless is judged after
    // the whole line is read, not as --record is met.
    const GoodPractice cases[] = {
        {{"a.mid"}, Action::Window, {}, {}, {}, {}},
        {{"--right", "4", "a.mid"}, Action::Window, 4, {}, {}, {}},
        {{"--left=16", "--right=1"}, Action::Window, 1, 16, {}, {}},
        {{"--right", "none", "--left", "NoNe"}, Action::Window, 0, 0, {}, {}},
        {{"--right", "3", "--left", "3"}, Action::Window, 3, 3, {}, {}},
        {{"--tempo", "25"}, Action::Window, {}, {}, 25, {}},
        {{"--tempo=200"}, Action::Window, {}, {}, 200, {}},
        {{"--tempo", "55"}, Action::Window, {}, {}, 55, {}},
        {{"--headless", "a.mid", "--record", "take.mid"}, Action::Headless, {}, {}, {}, "take.mid"},
        {{"--record=-x.mid", "--headless=a.mid", "--tempo", "100", "--left", "none"},
         Action::Headless,
         {},
         0,
         100,
         "-x.mid"},
        // Help wins before --record is looked at.
        {{"--record", "take.mid", "--help"}, Action::Help, {}, {}, {}, "take.mid"},
    };
    for (const GoodPractice& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QString error;
        const auto line = ParseCommandLine(c.arguments, error);
        ASSERT_TRUE(line) << error.toStdString();
        EXPECT_EQ(line->action, c.action);
        EXPECT_EQ(line->rightChannel, c.rightChannel);
        EXPECT_EQ(line->leftChannel, c.leftChannel);
        EXPECT_EQ(line->tempoPercent, c.tempoPercent);
        // The song is not compared in this table, though some rows name one; the table above
        // covers it.
        EXPECT_EQ(line->recordPath, c.recordPath);
    }
}

TEST(CommandLineTest, BadCommandLinesSayWhatIsWrongInOneLine) {
    // The number rows sit just outside each range or break its form. A sign, a space or a unit is
    // refused even when the number itself would fit, as in "+5", " 5" and "5ms". 4294967301 is 2
    // to the 32nd plus 5, so a parser that wrapped at 32 bits would read 5 and accept it. Tempo 33
    // lies within 25 to 200 but is no multiple of 5. "-1" after --shift is taken as its value, so
    // the message is about the range and not about an unknown option.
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
        {{"--headless"}, "--headless needs a song: varnel --headless SONG.mid"},
        {{"--headless="}, "--headless needs a song: varnel --headless SONG.mid"},
        {{"--headless", "--period", "1"}, "--headless needs a song: varnel --headless SONG.mid"},
        {{"--headless", "--", "a.mid", "-b.mid"}, "only one file can be opened (a.mid, -b.mid)"},
        {{"--headless=a.mid", "b.mid"}, "only one file can be opened (a.mid, b.mid)"},
        {{"--help=yes"}, "--help takes no value"},
        {{"a.mid", "b.mid"}, "only one file can be opened (a.mid, b.mid)"},
        {{"--headless", "a.mid", "b.mid"}, "only one file can be opened (a.mid, b.mid)"},
        {{"b.mid", "--headless", "a.mid"}, "only one file can be opened (b.mid, a.mid)"},
        {{"--right", "0"}, R"(--right takes 1 to 16 (a MIDI channel, or none), not "0")"},
        {{"--left", "17"}, R"(--left takes 1 to 16 (a MIDI channel, or none), not "17")"},
        {{"--left", "no"}, R"(--left takes 1 to 16 (a MIDI channel, or none), not "no")"},
        {{"--right", "none "}, R"(--right takes 1 to 16 (a MIDI channel, or none), not "none ")"},
        {{"--right"}, "--right needs a value: --right CH"},
        {{"--tempo", "20"}, R"(--tempo takes 25 to 200 (%) in steps of 5, not "20")"},
        {{"--tempo", "205"}, R"(--tempo takes 25 to 200 (%) in steps of 5, not "205")"},
        {{"--tempo", "33"}, R"(--tempo takes 25 to 200 (%) in steps of 5, not "33")"},
        {{"--tempo", "50%"}, R"(--tempo takes 25 to 200 (%) in steps of 5, not "50%")"},
        {{"--record", "take.mid", "a.mid"},
         "--record needs --headless (the window saves a performance from its File menu)"},
        {{"--record", "take.mid"},
         "--record needs --headless (the window saves a performance from its File menu)"},
        {{"--headless", "a.mid", "--record="}, "--record needs a value: --record OUT.mid"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QString error;
        // Nothing is dereferenced here, so a line wrongly accepted is reported and the remaining
        // rows still run.
        EXPECT_FALSE(ParseCommandLine(arguments, error));
        // Compared as std::string, which GoogleTest prints as readable text when the two differ.
        EXPECT_EQ(error.toStdString(), message.toStdString());
    }
}

TEST(CommandLineTest, HelpNamesEveryOptionWithinEightyColumns) {
    const QStringList lines = UsageText().split(u'\n');
    // Each option is looked for together with its placeholder, so the help shows the same form as
    // the errors do, for example "--period needs a value: --period MS".
    for (const char* option :
         {"--headless [OPTION]... SONG.mid", "--input DEV", "--output DEV", "--period MS",
          "--shift PCT", "--right CH", "--left CH", "--tempo PCT", "--record OUT.mid",
          "--list-devices", "--help", "--version"}) {
        EXPECT_TRUE(UsageText().contains(QString::fromUtf8(option))) << option;
    }
    // A line of exactly 80 characters passes, and the empty piece that split leaves after a final
    // newline does no harm.
    for (const QString& line : lines) EXPECT_LE(line.size(), 80) << line.toStdString();
}

} // namespace
