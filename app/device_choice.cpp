/*
 * Turns the text given for a MIDI device into a device number, and gives devices their names for
 * messages and lists. FindDevice tries the text as a number first, then compares it with the
 * devices' names, and builds its errors from the same helpers that label the devices. Nothing is
 * cached: counts and names are asked from the MIDI service on each call.
 */
#include "app/device_choice.h"

#include "platform/midi/midi_service.h"

#include <QStringList>
#include <vector>

namespace {

uint32_t DeviceCount(DeviceKind kind) {
    return kind == DeviceKind::Input ? platform::midiInGetNumDevs() : platform::midiOutGetNumDevs();
}

QString KindName(DeviceKind kind) {
    return kind == DeviceKind::Input ? QStringLiteral("input") : QStringLiteral("output");
}

QString Labels(DeviceKind kind, const std::vector<uint32_t>& devices) {
    QStringList labels;
    for (const uint32_t device : devices) labels << DeviceLabel(kind, device);
    return labels.join(QStringLiteral(", "));
}

QString Existing(DeviceKind kind) {
    std::vector<uint32_t> all(DeviceCount(kind));
    for (uint32_t device = 0; device < all.size(); ++device) all[device] = device;
    if (all.empty()) return QStringLiteral("there is no %1 device").arg(KindName(kind));
    return QStringLiteral("the %1s are %2").arg(KindName(kind), Labels(kind, all));
}

// Nine digits at most fit 32 bits without overflow; a longer run of digits is taken as a name.
std::optional<uint32_t> Number(const QString& text) {
    bool digits = !text.isEmpty() && text.size() <= 9;
    for (const QChar c : text) digits = digits && c >= u'0' && c <= u'9';
    if (!digits) return std::nullopt;
    return text.toUInt();
}

} // namespace

QString DeviceName(DeviceKind kind, uint32_t device) {
    return QString::fromStdString(kind == DeviceKind::Input
                                      ? platform::midiInGetDeviceName(device)
                                      : platform::midiOutGetDeviceName(device));
}

QString DeviceLabel(DeviceKind kind, uint32_t device) {
    return QStringLiteral("%1 \"%2\"").arg(QString::number(device), DeviceName(kind, device));
}

std::optional<uint32_t> FindDevice(DeviceKind kind, const QString& wanted, QString& error) {
    const uint32_t count = DeviceCount(kind);
    // A number is final: with three devices "3" is refused, even if some device's name contains a
    // 3.
    if (const auto number = Number(wanted)) {
        if (*number < count) return number;
        error = QStringLiteral("there is no %1 device %2: %3")
                    .arg(KindName(kind), wanted, Existing(kind));
        return std::nullopt;
    }
    // A whole match lands in part as well, so part alone could not settle "Synth" beside "Synth
    // 2". An empty text is part of any name, so a caller has to handle it first.
    std::vector<uint32_t> whole;
    std::vector<uint32_t> part;
    for (uint32_t device = 0; device < count; ++device) {
        const QString name = DeviceName(kind, device);
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) whole.push_back(device);
        if (name.contains(wanted, Qt::CaseInsensitive)) part.push_back(device);
    }
    // "Synth" finds the device of that name even beside "Synth 2".
    const std::vector<uint32_t>& found = whole.empty() ? part : whole;
    // Two devices with the same whole name stay ambiguous, and only a number can choose between
    // them.
    if (found.size() == 1) return found.front();
    if (found.empty()) {
        error = QStringLiteral("no %1 device is named \"%2\": %3")
                    .arg(KindName(kind), wanted, Existing(kind));
    } else {
        error = QStringLiteral("more than one %1 device is named \"%2\" (%3): give more of the "
                               "name, or the number; %4")
                    .arg(KindName(kind), wanted, Labels(kind, found), Existing(kind));
    }
    return std::nullopt;
}

// Writes the names' bytes as the service gives them, without a pass through QString.
void ListDevices(std::FILE* out) {
    for (uint32_t device = 0; device < platform::midiInGetNumDevs(); ++device) {
        std::fprintf(out, "in %u %s\n", device, platform::midiInGetDeviceName(device).c_str());
    }
    for (uint32_t device = 0; device < platform::midiOutGetNumDevs(); ++device) {
        std::fprintf(out, "out %u %s\n", device, platform::midiOutGetDeviceName(device).c_str());
    }
}
