#pragma once

// A file name as text and back, losing no byte. Linux names are bytes; most
// are UTF-8, but a name from another system may hold any byte but '/' and
// NUL, and such a file must still open and save. A byte that is not part of
// valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF, which no valid UTF-8
// decodes to, so the bytes come back exactly. Shown, such a byte is a
// replacement character.

#include <QByteArray>
#include <QString>

namespace framework {

[[nodiscard]] QString FileNameFromBytes(const QByteArray& bytes);
[[nodiscard]] QByteArray FileNameBytes(const QString& name);

} // namespace framework
