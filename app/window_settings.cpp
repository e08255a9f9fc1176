#include "app/window_settings.h"

#include <QMainWindow>
#include <QSettings>

namespace {

const QString kGeometryKey = QStringLiteral("Window/Geometry");

} // namespace

void RestoreWindowGeometry(QMainWindow& frame) {
    const QSettings settings;
    const QByteArray geometry = settings.value(kGeometryKey).toByteArray();
    if (!geometry.isEmpty()) (void)frame.restoreGeometry(geometry);
}

void SaveWindowGeometry(const QMainWindow& frame) {
    QSettings settings;
    settings.setValue(kGeometryKey, frame.saveGeometry());
    settings.sync();
}
