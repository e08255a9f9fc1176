/*
 * Turns the argument list into a CommandLine, driven by the kOptions table, whose entries pair an
 * option's name and help with a function that stores its value. ParseCommandLine walks the
 * arguments once, looks long options up in the table, settles where a value comes from and hands
 * it to the entry's take. Checks that join several options wait until the walk is over, so they
 * hold in any argument order. UsageText lists the same table, so a new entry is parsed and shown
 * in the help together. A failure leaves its message in error and gives nullopt, never a
 * half-filled CommandLine.
 */
#include "app/command_line.h"

#include "app/resources.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"

#include <algorithm>
#include <iterator>

namespace {

using Action = CommandLine::Action;

// Takes an option's value (empty for an option without one) into the
// command line; false with a message when it cannot.
using Take = bool (*)(CommandLine& line, const QString& value, QString& error);

struct Option {
    const char* name;  // after the "--"
    const char* value; // what the value is called, or null when it takes none
    const char* help;
    // Called once the value is settled: for an option with a value name it is never empty.
    Take take;
    // A flag that still takes a file after "=": --headless=SONG.mid, the form
    // of the time when --headless took its song as its value.
    bool fileAfterEquals = false;
};

// Both ends are included. step divides in TakeNumber, so it must not be 0.
struct Range {
    const char* option;
    const char* unit;
    uint16_t lowest;
    uint16_t highest;
    uint16_t step = 1; // from lowest
};

// Digits only (no sign, no spaces, no hexadecimal), within the range and on
// its steps.
bool TakeNumber(std::optional<uint16_t>& field, const QString& text, Range range, QString& error) {
    // Five digits reach 99999 at most, so toUInt cannot overflow. Leading zeros count towards the
    // five: "00010" is 10, "000010" is refused.
    const bool digits =
        !text.isEmpty() && text.size() <= 5 &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const uint32_t number = digits ? text.toUInt() : 0;
    // The test against lowest comes first, so the unsigned subtraction cannot wrap. With 25 to 200
    // in steps of 5, 30 passes (5 % 5 is 0) and 27 does not (2 % 5 is 2).
    if (!digits || number < range.lowest || number > range.highest ||
        (number - range.lowest) % range.step != 0) {
        const QString steps =
            range.step == 1 ? QString() : QStringLiteral(" in steps of %1").arg(range.step);
        // One arg call fills all the places in a single pass, so a "%1" typed by the user is shown
        // as it is and not filled in again.
        error =
            QStringLiteral("--%1 takes %2 to %3 (%4)%5, not \"%6\"")
                .arg(QString::fromUtf8(range.option), QString::number(range.lowest),
                     QString::number(range.highest), QString::fromUtf8(range.unit), steps, text);
        return false;
    }
    // Fits, since highest is itself a uint16_t. The field is left alone on failure.
    field = uint16_t(number);
    return true;
}

// A MIDI channel, or "none" in any case for a hand left out.
bool TakeChannel(std::optional<uint16_t>& field, const QString& text, const char* option,
                 QString& error) {
    if (text.compare(QStringLiteral("none"), Qt::CaseInsensitive) == 0) {
        // A stored value, not an empty optional: empty means the option was not given, and the
        // default channel would then apply.
        field = kSoloNoChannel;
        return true;
    }
    return TakeNumber(field, text, {option, "a MIDI channel, or none", 1, 16}, error);
}

// The keys' channel: 1..16, or "any" in any case.
bool TakeKeysChannel(std::optional<uint8_t>& field, const QString& text, QString& error) {
    if (text.compare(QStringLiteral("any"), Qt::CaseInsensitive) == 0) {
        field = kSoloAnyChannel;
        return true;
    }
    std::optional<uint16_t> channel;
    if (!TakeNumber(channel, text, {"keys-channel", "a MIDI channel, or any", 1, 16}, error))
        return false;
    // Typed from 1 but stored from 0: "10" becomes 9.
    field = uint8_t(*channel - 1);
    return true;
}

// "FIRST:LAST", bars from 1, the last not before the first.
bool TakeLoop(CommandLine& line, const QString& text, QString& error) {
    const QStringList bars = text.split(u':');
    std::optional<uint16_t> first;
    std::optional<uint16_t> last;
    const Range range{"loop", "bars", 1, 65535};
    // The count is tested first, so bars[1] exists when it is read. "5:" still splits in two, and
    // its empty half fails in TakeNumber. "5:5" is a loop of one bar.
    if (bars.size() != 2 || !TakeNumber(first, bars[0], range, error) ||
        !TakeNumber(last, bars[1], range, error) || *last < *first) {
        // Replaces TakeNumber's message, which would quote only one half of the value.
        error = QStringLiteral("--loop takes bars FIRST:LAST, counted from 1, the last not "
                               "before the first, not \"%1\"")
                    .arg(text);
        return false;
    }
    // Set only when both bars are good. The last is then at least 1, which lets loopLastBar 0
    // stand for no loop.
    line.loopFirstBar = *first;
    line.loopLastBar = *last;
    return true;
}

// Plain arguments and --headless=FILE both come here, so "--headless=a.mid b.mid" is refused as
// two files.
bool TakeSong(CommandLine& line, const QString& song, QString& error) {
    if (!line.song.isEmpty()) {
        error = QStringLiteral("only one file can be opened (%1, %2)").arg(line.song, song);
        return false;
    }
    line.song = song;
    return true;
}

// The enum's order is the precedence, so the stronger action stays whichever came first: after
// --help, --headless changes nothing.
void Choose(CommandLine& line, Action action) {
    line.action = std::max(line.action, action);
}

// The order here is the order in the help. The lambdas capture nothing, as they must to convert to
// the plain function pointer Take.
constexpr Option kOptions[] = {
    {"headless", nullptr, "play the song without a window, to its end or a signal",
     [](CommandLine& line, const QString& song, QString& error) {
         // "--headless=" with nothing after it counts as the bare flag, and the song may then come
         // as a plain argument.
         Choose(line, Action::Headless);
         return song.isEmpty() || TakeSong(line, song, error);
     },
     true},
    {"input", "DEV", "the MIDI keyboard: a number, or a part of its name",
     [](CommandLine& line, const QString& device, QString&) {
         // Kept as text: whether such a device exists is not checked while parsing.
         line.input = device;
         return true;
     }},
    {"output", "DEV", "the MIDI output, the same way (JACK: client:port)",
     [](CommandLine& line, const QString& device, QString&) {
         line.output = device;
         return true;
     }},
    {"period", "MS", "the clock's timer period, 1 to 10 ms (10)",
     [](CommandLine& line, const QString& value, QString& error) {
         return TakeNumber(line.periodMs, value, {"period", "ms", 1, 10}, error);
     }},
    {"shift", "PCT", "solo notes' time shift, 0 to 100 % of a quarter (100)",
     [](CommandLine& line, const QString& value, QString& error) {
         return TakeNumber(line.shiftPercent, value, {"shift", "%", 0, 100}, error);
     }},
    {"right", "CH", "the right hand's channel, 1 to 16 or none (1)",
     [](CommandLine& line, const QString& value, QString& error) {
         return TakeChannel(line.rightChannel, value, "right", error);
     }},
    {"left", "CH", "the left hand's channel, the same way (2)",
     [](CommandLine& line, const QString& value, QString& error) {
         return TakeChannel(line.leftChannel, value, "left", error);
     }},
    {"tempo", "PCT", "the practice tempo, 25 to 200 % in steps of 5 (100)",
     [](CommandLine& line, const QString& value, QString& error) {
         // The limits come from shared constants, but the help text above spells them out, so a
         // change to one needs the other.
         return TakeNumber(
             line.tempoPercent, value,
             {"tempo", "%", kSyncTempoPercentMin, kSyncTempoPercentMax, kSyncTempoPercentStep},
             error);
     }},
    {"keys-channel", "CH", "the channel keys are read from, 1 to 16 or any (1)",
     [](CommandLine& line, const QString& value, QString& error) {
         return TakeKeysChannel(line.keysChannel, value, error);
     }},
    {"loop", "BAR:BAR", "with --headless: play those bars again and again, from 1",
     [](CommandLine& line, const QString& value, QString& error) {
         return TakeLoop(line, value, error);
     }},
    {"count-in", nullptr, "a bar of clicks before the song",
     [](CommandLine& line, const QString&, QString&) {
         line.countIn = true;
         return true;
     }},
    {"record", "OUT.mid", "with --headless: write the performance to OUT.mid",
     [](CommandLine& line, const QString& path, QString&) {
         line.recordPath = path;
         return true;
     }},
    {"list-devices", nullptr, "list the MIDI devices by number, then end",
     [](CommandLine& line, const QString&, QString&) {
         Choose(line, Action::ListDevices);
         return true;
     }},
    {"help", nullptr, "show this help, then end",
     [](CommandLine& line, const QString&, QString&) {
         Choose(line, Action::Help);
         return true;
     }},
    {"version", nullptr, "show the version, then end",
     [](CommandLine& line, const QString&, QString&) {
         Choose(line, Action::Version);
         return true;
     }},
};

// Names match whole and in their exact case: "--head" is unknown. The pointer leads into the
// static table and stays valid.
const Option* OptionNamed(const QString& name) {
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const Option& option) { return name == option.name; });
    return found == std::end(kOptions) ? nullptr : found;
}

QString Unknown(const QString& argument) {
    return QStringLiteral("unknown option %1 (varnel --help lists the options)").arg(argument);
}

} // namespace

std::optional<CommandLine> ParseCommandLine(const QStringList& arguments, QString& error) {
    CommandLine line;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" counts as a file name, and so does whatever follows "--", a second "--"
        // included.
        if (optionsEnded || !argument.startsWith(u'-') || argument == QStringLiteral("-")) {
            if (!TakeSong(line, argument, error)) return std::nullopt;
            continue;
        }
        if (argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        // There are no short options, so "-h" ends here.
        if (!argument.startsWith(QStringLiteral("--"))) {
            error = Unknown(argument);
            return std::nullopt;
        }
        const qsizetype equals = argument.indexOf(u'=');
        // For "--tempo=80", equals is 7 and five characters from 2 give "tempo"; a length of -1
        // takes the rest. Only the first "=" splits, so "--record=a=b.mid" keeps "a=b.mid" as its
        // path.
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        const Option* option = OptionNamed(name);
        if (!option) {
            error = Unknown(QStringLiteral("--") + name);
            return std::nullopt;
        }
        QString value;
        if (equals >= 0) {
            if (!option->value && !option->fileAfterEquals) {
                error = QStringLiteral("--%1 takes no value").arg(name);
                return std::nullopt;
            }
            value = argument.mid(equals + 1);
        } else if (option->value && i + 1 < arguments.size()) {
            // The next argument is the value even when it starts with "-". Advancing i keeps the
            // loop from reading it again as an option or a file.
            value = arguments[++i];
        }
        // Catches "--input=", an empty argument after the option, and an option that came last.
        if (option->value && value.isEmpty()) {
            error = QStringLiteral("--%1 needs a value: --%1 %2").arg(name, option->value);
            return std::nullopt;
        }
        if (!option->take(line, value, error)) return std::nullopt;
    }
    // Tested after the walk, since the song may follow --headless. A stronger action has replaced
    // Headless by now, so "--headless --help" needs no song.
    if (line.action == Action::Headless && line.song.isEmpty()) {
        error = QStringLiteral("--headless needs a song: varnel --headless SONG.mid");
        return std::nullopt;
    }
    // Only the window refuses a loop; with --help, --version or --list-devices it is simply let
    // through.
    if (line.loopLastBar != 0 && line.action == Action::Window) {
        error = QStringLiteral("--loop needs --headless (the window sets a loop from its Play "
                               "menu)");
        return std::nullopt;
    }
    if (!line.recordPath.isEmpty() && line.action == Action::Window) {
        error = QStringLiteral("--record needs --headless (the window saves a performance from "
                               "its File menu)");
        return std::nullopt;
    }
    return line;
}

QString UsageText() {
    QString text = QStringLiteral(
        "Usage: varnel [OPTION]... [FILE.mid]\n"
        "  or:  varnel --headless [OPTION]... SONG.mid\n"
        "Plays a Standard MIDI File and holds back two MIDI channels (1 and 2, or\n"
        "--right and --left) for the performer's keys: the right hand from note 60\n"
        "up, the left hand below it.\n"
        "Without --headless it opens its window, with FILE.mid loaded when given.\n\n"
        "Options:\n");
    for (const Option& option : kOptions) {
        QString form = QStringLiteral("--") + option.name;
        if (option.value) form += QLatin1Char(' ') + option.value;
        // A negative width pads on the right: "--tempo PCT" has 11 characters and gets 9 spaces. A
        // form longer than 20 is not cut, but would push its help out of the column.
        text += QStringLiteral("  %1  %2\n").arg(form, -20).arg(option.help);
    }
    // The shell's numbers are 128 plus the signal's: SIGINT 2, SIGTERM 15, SIGHUP 1. Statuses 1
    // and 2 are kExitFailure and kExitUsage, so the text must follow those constants.
    text += QStringLiteral("\nSIGINT (Ctrl+C), SIGTERM and SIGHUP stop the song with every note\n"
                           "off, write the recording, then end varnel by that signal: a shell\n"
                           "sees status 130, 143 or 129, and a loop over songs stops.\n"
                           "\nExit status: 0 when done; 1 when a device, the clock, the song or\n"
                           "the recording failed; 2 for a bad option or value, no such device,\n"
                           "or no display for the window.\n");
    return text;
}

QString VersionText() {
    return QStringLiteral("varnel ") + ProgramVersion() + QLatin1Char('\n');
}
