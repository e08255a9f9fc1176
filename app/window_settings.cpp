/*
 * Keeps the window's geometry and the roll's settings in QSettings, each save ending in a sync
 * that writes them out at once. The default-constructed QSettings takes the application's
 * organization and name, so both must be set before these functions run.
 */
#include "app/window_settings.h"

#include <QMainWindow>
#include <QSettings>

namespace {

// Changing a key leaves the values users saved under the old one unread.
const QString kGeometryKey = QStringLiteral("Window/Geometry");
const QString kRollShownKey = QStringLiteral("Notes Ahead/Shown");
const QString kRollBarsKey = QStringLiteral("Notes Ahead/Bars");
const QString kRollHeightKey = QStringLiteral("Notes Ahead/Height");
constexpr uint32_t kMostBars = 16;
constexpr int kMostHeight = 10000;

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

RollSettings SavedRollSettings() {
    const QSettings settings;
    RollSettings roll;
    roll.shown = settings.value(kRollShownKey, roll.shown).toBool();
    bool valid = false;
    const uint32_t bars = settings.value(kRollBarsKey).toUInt(&valid);
    // A missing or unreadable value clears valid, so the default stays: 16 bars are taken, while
    // 0, 17 or "abc" leave 4.
    if (valid && bars >= 1 && bars <= kMostBars) roll.bars = bars;
    const int height = settings.value(kRollHeightKey).toInt(&valid);
    if (valid && height > 0 && height <= kMostHeight) roll.height = height;
    return roll;
}

void SaveRollSettings(const RollSettings& roll) {
    QSettings settings;
    settings.setValue(kRollShownKey, roll.shown);
    settings.setValue(kRollBarsKey, roll.bars);
    settings.setValue(kRollHeightKey, roll.height);
    settings.sync();
}
