#pragma once

// What the shell does at start-up: a new document, or a file opened.

#include <QString>

namespace framework {

struct CCommandLineInfo {
    enum ShellCommand { FileNew, FileOpen };
    ShellCommand m_nShellCommand = FileNew;
    QString m_strFileName;
};

} // namespace framework
