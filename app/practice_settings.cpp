/*
 * Keeps the two practice switches in QSettings, each under its own key and off until first saved;
 * the sync writes a change out before the save returns instead of leaving it pending.
 */
#include "app/practice_settings.h"

#include <QSettings>

namespace {

const QString kAnyChannelKey = QStringLiteral("Practice/Keys From Any Channel");
const QString kCountInKey = QStringLiteral("Practice/Count-In");

} // namespace

PracticeSettings SavedPracticeSettings() {
    const QSettings settings;
    return {settings.value(kAnyChannelKey, false).toBool(),
            settings.value(kCountInKey, false).toBool()};
}

void SavePracticeSettings(const PracticeSettings& practice) {
    QSettings settings;
    settings.setValue(kAnyChannelKey, practice.keysFromAnyChannel);
    settings.setValue(kCountInKey, practice.countIn);
    settings.sync();
}
