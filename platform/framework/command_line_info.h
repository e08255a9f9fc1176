#pragma once

// What the command line asks for at start-up: a new document, or the one file
// named as the only argument.

#include <QString>
#include <QStringList>
#include <optional>

namespace framework {

struct CCommandLineInfo {
    enum ShellCommand { FileNew, FileOpen };
    ShellCommand m_nShellCommand = FileNew;
    QString m_strFileName;
};

// The arguments after the program's name; "--" ends the options, so a file
// may start with "-". Nullopt with a message for anything else.
[[nodiscard]] std::optional<CCommandLineInfo> ParseCommandLine(const QStringList& arguments,
                                                               QString& error);

} // namespace framework
