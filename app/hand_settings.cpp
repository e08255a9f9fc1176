/*
 * Reads and writes the two hands' channels through QSettings, checking a stored value when it is
 * read.
 */
#include "app/hand_settings.h"

#include "midi/song/song_channels.h"
#include "midi/sync/solo_state.h"

#include <QSettings>

namespace {

const QString kRightKey = QStringLiteral("Solo Channels/Right Hand");
const QString kLeftKey = QStringLiteral("Solo Channels/Left Hand");

uint16_t Channel(const QSettings& settings, const QString& key, uint16_t fallback) {
    bool valid = false;
    const int channel = settings.value(key).toInt(&valid);
    // The range check lets 0 through as the choice of no channel, so 0 is kept while 17 falls
    // back.
    static_assert(kSoloNoChannel == 0);
    return valid && channel >= 0 && channel <= int(kMidiChannels) ? uint16_t(channel) : fallback;
}

} // namespace

HandChannels SavedHandChannels() {
    const QSettings settings;
    return {Channel(settings, kRightKey, CPlayer::kDefaultRightChannel),
            Channel(settings, kLeftKey, CPlayer::kDefaultLeftChannel)};
}

void SaveHandChannels(const HandChannels& hands) {
    QSettings settings;
    settings.setValue(kRightKey, hands.right);
    settings.setValue(kLeftKey, hands.left);
    // Writes the change to permanent storage now, not at some later moment.
    settings.sync();
}
