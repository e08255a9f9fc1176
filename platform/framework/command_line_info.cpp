/*
 * Turns the arguments, which must not include the program's own name, into a new document or one
 * file to open, or into nullopt with the reason in error.
 */
#include "platform/framework/command_line_info.h"

namespace framework {

std::optional<CCommandLineInfo> ParseCommandLine(const QStringList& arguments, QString& error) {
    CCommandLineInfo info;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // Only the first "--" is special: after it, "-a.mid" is taken as a file name.
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(QLatin1Char('-'))) {
            error = QStringLiteral("unknown option %1").arg(argument);
            return std::nullopt;
        }
        if (info.m_nShellCommand == CCommandLineInfo::FileOpen) {
            error = QStringLiteral("only one file can be opened");
            return std::nullopt;
        }
        info.m_nShellCommand = CCommandLineInfo::FileOpen;
        info.m_strFileName = argument;
    }
    return info;
}

} // namespace framework
