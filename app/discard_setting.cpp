/*
 * Keeps one yes-or-no choice in QSettings: a missing value reads as true, and a change is synced
 * at once.
 */
#include "app/discard_setting.h"

#include <QSettings>

namespace {

const QString kAskKey = QStringLiteral("Takes/Ask before discarding a take");

} // namespace

bool AskBeforeDiscardingTake() {
    return QSettings().value(kAskKey, true).toBool();
}

void SetAskBeforeDiscardingTake(bool ask) {
    QSettings settings;
    settings.setValue(kAskKey, ask);
    settings.sync();
}
