#include "app/display_check.h"

#include "app/command_line.h"
#include "app/status_texts.h"

#include <QByteArray>
#include <QByteArrayList>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Platforms that draw on a display server; any other (offscreen, vnc,
// eglfs...) needs none.
bool NeedsDisplayServer(const QByteArray& chosen) {
    if (chosen.isEmpty()) return true;
    for (const QByteArray& platform : chosen.split(';')) {
        const QByteArray name = platform.left(platform.indexOf(':'));
        if (name != "xcb" && name != "wayland" && name != "wayland-egl") return false;
    }
    return true;
}

bool DisplayNamed() {
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// While QApplication is made, its platform's complaints are held back; the
// fatal one (no platform could be had) is said as the player's one line.
std::vector<std::pair<QtMsgType, QString>> held;

void Hold(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "varnel: %s\n", qPrintable(status::NoDisplay()));
        std::fflush(stderr);
        std::_Exit(kExitUsage);
    }
    held.emplace_back(type, message);
}

} // namespace

std::unique_ptr<QApplication> OpenDisplay(int& argc, char** argv) {
    if (NeedsDisplayServer(qgetenv("QT_QPA_PLATFORM")) && !DisplayNamed()) return nullptr;
    const QtMessageHandler before = qInstallMessageHandler(&Hold);
    auto application = std::make_unique<QApplication>(argc, argv);
    (void)qInstallMessageHandler(before);
    for (const auto& [type, message] : held) qt_message_output(type, QMessageLogContext(), message);
    held.clear();
    return application;
}
