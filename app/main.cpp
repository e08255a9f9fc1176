// varnel [OPTION]... [FILE.mid]: the player's window with FILE loaded, or with
// --headless a player without a window; --help lists the options.

#include "app/command_line.h"
#include "app/device_choice.h"
#include "app/headless.h"
#include "app/start_settings.h"
#include "app/tavlo_app.h"

#include <QApplication>
#include <cstdio>

namespace {

framework::CCommandLineInfo FileToOpen(const CommandLine& commandLine) {
    framework::CCommandLineInfo info;
    if (!commandLine.song.isEmpty()) {
        info.m_nShellCommand = framework::CCommandLineInfo::FileOpen;
        info.m_strFileName = commandLine.song;
    }
    return info;
}

int Refuse(const QString& error) {
    std::fprintf(stderr, "varnel: %s\n", qPrintable(error));
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    // Nothing before the window may ask for a display: the other actions
    // run without one.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto commandLine = ParseCommandLine(arguments, error);
    if (!commandLine) return Refuse(error);
    switch (commandLine->action) {
    case CommandLine::Action::Help:
        std::fputs(qPrintable(UsageText()), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(qPrintable(VersionText()), stdout);
        return 0;
    case CommandLine::Action::ListDevices:
        ListDevices(stdout);
        return 0;
    case CommandLine::Action::Headless:
        return PlayHeadless(*commandLine, stdout, stderr);
    case CommandLine::Action::Window:
        break;
    }
    const auto settings = WindowStartSettings(*commandLine, error);
    if (!settings) return Refuse(error);
    QApplication application(argc, argv);
    CTavloApp app(FileToOpen(*commandLine), *settings);
    return app.Run();
}
