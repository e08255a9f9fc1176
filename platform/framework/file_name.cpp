#include "platform/framework/file_name.h"

#include <cstdint>

namespace framework {

namespace {

constexpr char16_t kEscapeBase = 0xDC00; // + the byte, 0x80..0xFF

// The length of the valid UTF-8 sequence at bytes[at], with its code point;
// 0 when the byte there starts none (overlong forms, surrogates and code
// points past U+10FFFF are not valid).
int ValidSequence(const QByteArray& bytes, qsizetype at, char32_t& point) {
    const auto byte = [&](qsizetype n) { return uint8_t(bytes[at + n]); };
    const uint8_t lead = byte(0);
    int length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size()) return 0;
    for (int n = 1; n < length; ++n) {
        if ((byte(n) & 0xC0) != 0x80) return 0;
        point = point << 6 | (byte(n) & 0x3F);
    }
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

void AppendUtf8(QByteArray& bytes, char32_t point) {
    if (point < 0x80) {
        bytes += char(point);
    } else if (point < 0x800) {
        bytes += char(0xC0 | point >> 6);
        bytes += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        bytes += char(0xE0 | point >> 12);
        bytes += char(0x80 | (point >> 6 & 0x3F));
        bytes += char(0x80 | (point & 0x3F));
    } else {
        bytes += char(0xF0 | point >> 18);
        bytes += char(0x80 | (point >> 12 & 0x3F));
        bytes += char(0x80 | (point >> 6 & 0x3F));
        bytes += char(0x80 | (point & 0x3F));
    }
}

} // namespace

QString FileNameFromBytes(const QByteArray& bytes) {
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t point = 0;
        const int length = ValidSequence(bytes, at, point);
        if (length == 0) {
            name += QChar(char16_t(kEscapeBase + uint8_t(bytes[at])));
            ++at;
            continue;
        }
        name += QString::fromUcs4(&point, 1);
        at += length;
    }
    return name;
}

QByteArray FileNameBytes(const QString& name) {
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        if (QChar::isHighSurrogate(unit) && at + 1 < name.size() &&
            QChar::isLowSurrogate(name[at + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[++at].unicode()));
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            bytes += char(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(bytes, QChar::ReplacementCharacter);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

} // namespace framework
