// varnel [OPTION]... [FILE.mid]: the player's window with FILE loaded, or with
// --headless a player without a window; --help lists the options.

#include "app/command_line.h"
#include "app/device_choice.h"
#include "app/display_check.h"
#include "app/headless.h"
#include "app/start_settings.h"
#include "app/status_texts.h"
#include "app/stop_signals.h"
#include "app/tavlo_app.h"
#include "platform/framework/file_name.h"
#include "platform/framework/frame_wnd.h"

#include <QApplication>
#include <QSocketNotifier>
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
    std::fprintf(stderr, "varnel: %s\n", framework::FileNameBytes(error).constData());
    return kExitUsage;
}

// The window until it is closed, or until a stop signal closes it as Exit
// does: then the stop signal, else 0, with the exit status.
struct WindowEnd {
    int status = 0;
    int signal = 0;
};

WindowEnd RunWindow(QApplication&, const CommandLine& commandLine, const StartSettings& settings) {
    StopSignals stopSignals;
    CTavloApp app(FileToOpen(commandLine), settings);
    QSocketNotifier signalled(stopSignals.Fd(), QSocketNotifier::Read);
    QObject::connect(&signalled, &QSocketNotifier::activated, [&] {
        if (stopSignals.Raised() == 0) return;
        // As File > Exit. Asked about a take, the performer may keep the
        // window: the signal is then spent.
        framework::CFrameWnd* frame = app.GetMainWnd();
        if (frame && !frame->close()) stopSignals.Forget();
    });
    WindowEnd end;
    end.status = app.Run();
    end.signal = stopSignals.Raised();
    return end;
}

} // namespace

int main(int argc, char** argv) {
    // Nothing before the window may ask for a display: the other actions
    // run without one.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << framework::FileNameFromBytes(argv[i]);
    QString error;
    const auto commandLine = ParseCommandLine(arguments, error);
    if (!commandLine) return Refuse(error);
    // Before any thread (the parse starts none): no thread but the one that
    // ends a song's run takes a stop signal. Listing the devices has nothing
    // to stop cleanly, and a signal ends it at once.
    if (commandLine->action == CommandLine::Action::Headless ||
        commandLine->action == CommandLine::Action::Window) {
        BlockStopSignals();
    }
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
    case CommandLine::Action::Headless: {
        const HeadlessEnd end = PlayHeadless(*commandLine, stdout, stderr);
        if (end.signal != 0) RaiseAgain(end.signal);
        return end.status;
    }
    case CommandLine::Action::Window:
        break;
    }
    const auto settings = WindowStartSettings(*commandLine, error);
    if (!settings) return Refuse(error);
    WindowEnd end;
    {
        const auto application = OpenDisplay(argc, argv);
        if (!application) return Refuse(status::NoDisplay());
        end = RunWindow(*application, *commandLine, *settings);
    }
    // The application and its settings are gone first, written whole.
    if (end.signal != 0) RaiseAgain(end.signal);
    return end.status;
}
