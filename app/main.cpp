// varnel [FILE]: the player's window, with FILE loaded.

#include "app/tavlo_app.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage = "usage: varnel [FILE.mid]";

} // namespace

int main(int argc, char** argv) {
    // Before the window system is asked for a display.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s\n", kUsage);
        return 0;
    }
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QString error;
    const auto commandLine = framework::ParseCommandLine(arguments, error);
    if (!commandLine) {
        std::fprintf(stderr, "varnel: %s\n%s\n", qPrintable(error), kUsage);
        return 2;
    }
    CTavloApp app(*commandLine);
    return app.Run();
}
