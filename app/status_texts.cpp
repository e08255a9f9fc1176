#include "app/status_texts.h"

#include "platform/midi/computer_keyboard.h"

#include <QStringList>

using framework::CMenu;
using framework::UINT;

namespace status {

namespace {

const QString kClauseEnd = QStringLiteral(", ");

// A time-code division counts frames per second in its high byte.
constexpr uint16_t kTimeCodeDivision = 0x8000;

QString ItemName(const CMenu& popup, UINT item) {
    for (int position = 0; position < popup.GetMenuItemCount(); ++position) {
        if (popup.GetMenuItemID(position) == item) return popup.GetMenuString(position);
    }
    return QString();
}

QString DeviceFailed(const QString& kind, const CMenu& popup, UINT item, const QString& reason) {
    if (!reason.isEmpty()) return reason;
    return QStringLiteral("The %1 device \"%2\" could not be opened")
        .arg(kind, ItemName(popup, item));
}

} // namespace

QString NoClock() {
    return QStringLiteral("Playback is unavailable: the timer could not be started");
}

QString NoOutputDevice() {
    return QStringLiteral("No output device is open: choose one in the Output Device menu");
}

QString NoInputDevice() {
    return QStringLiteral("No input device is open: choose one in the Input Device menu");
}

QString NoMemoryToStart() {
    return QStringLiteral("Playback could not start: out of memory");
}

QString InputDeviceFailed(const CMenu& popup, UINT item, const QString& reason) {
    return DeviceFailed(QStringLiteral("input"), popup, item, reason);
}

QString OutputDeviceFailed(const CMenu& popup, UINT item, const QString& reason) {
    return DeviceFailed(QStringLiteral("output"), popup, item, reason);
}

bool IsComputerKeyboard(const CMenu& popup, UINT item) {
    return ItemName(popup, item) == QLatin1String(platform::computer_keyboard::kDeviceName);
}

QString KeyMapping() {
    // A line breaks between the clauses only, so a hand's keys stay together.
    QStringList clauses =
        QString::fromStdString(platform::computer_keyboard::mappingText()).split(kClauseEnd);
    for (QString& clause : clauses) clause.replace(QLatin1Char(' '), QChar::Nbsp);
    return clauses.join(kClauseEnd);
}

QString NotMidiFile(const QString& name) {
    return QStringLiteral("%1 is not a Standard MIDI File").arg(name);
}

QString NoEvents(const QString& name) {
    return QStringLiteral("%1 holds no events to play").arg(name);
}

QString DivisionRefused(const QString& name, uint16_t division) {
    if (division & kTimeCodeDivision) {
        return QStringLiteral("%1 cannot be played: its time is counted in frames, not beats")
            .arg(name);
    }
    return QStringLiteral("%1 cannot be played: the clock takes no %2 ticks per quarter note")
        .arg(name)
        .arg(division);
}

QString Playing(const QString& name) {
    return QStringLiteral("Playing %1").arg(name);
}

QString SongLoaded(const QString& name, int32_t tracks, uint64_t events) {
    return QStringLiteral("%1: %2 tracks, %3 events").arg(name).arg(tracks).arg(events);
}

QString AtTempo(uint16_t percent) {
    return QStringLiteral(", at %1 % tempo").arg(percent);
}

QString HandsWithoutNotes(const QString& name, const std::string& what) {
    return QStringLiteral("%1: %2: choose others in Play > Solo Channels")
        .arg(name, QString::fromStdString(what));
}

QString RecordingLost(uint32_t events) {
    return QStringLiteral("; the recording lost %1 events").arg(events);
}

QString SentEarly(uint64_t messages) {
    if (messages == 0) return QString();
    const QString what = messages == 1 ? QStringLiteral("1 message went")
                                       : QStringLiteral("%1 messages went").arg(messages);
    return QStringLiteral("; %1 out early: the output could not keep up").arg(what);
}

QString PerformanceSaved(const QString& name) {
    return QStringLiteral("Performance saved as %1").arg(name);
}

QString PerformanceNotSaved(const std::string& why) {
    return QStringLiteral("The performance could not be saved: %1.")
        .arg(QString::fromStdString(why));
}

} // namespace status
