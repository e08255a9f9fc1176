/*
 * Takes a form's font and converts dialog units to pixels with its average character width and
 * height.
 */
#include "platform/framework/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace framework {

QFont FormFont(int pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average over the alphabet, rounded.
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Halving with rounding up: an alphabet 390 pixels wide gives 390 / 26 = 15, then 16 / 2 = 8.
    baseX_ = (width / 26 + 1) / 2;
    baseY_ = metrics.height();
}

int DialogUnits::X(int units) const {
    // Adding half the divisor rounds to nearest: 5 units at base 7 give 37 / 4 = 9.
    return (units * baseX_ + 2) / 4;
}

int DialogUnits::Y(int units) const {
    return (units * baseY_ + 4) / 8;
}

QRect DialogUnits::Rect(int x, int y, int cx, int cy) const {
    return QRect(X(x), Y(y), X(cx), Y(cy));
}

} // namespace framework
