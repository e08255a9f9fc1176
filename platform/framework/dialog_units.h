#pragma once

// Dialog units to pixels, from a font's metrics, the same way for every form
// and dialog: across, units x average character width / 4; down, units x
// font height / 8.

#include <QFont>
#include <QRect>

namespace framework {

// The desktop's sans-serif font at the point size a form asks for.
[[nodiscard]] QFont FormFont(int pointSize);

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    [[nodiscard]] int X(int units) const;
    [[nodiscard]] int Y(int units) const;
    [[nodiscard]] QRect Rect(int x, int y, int cx, int cy) const;
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

private:
    int baseX_;
    int baseY_;
};

} // namespace framework
