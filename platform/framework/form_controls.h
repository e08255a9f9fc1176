#pragma once

// The controls of a dialog resource, made as widgets at their places, in the
// form's font; shared by form views and dialogs.

#include "platform/framework/dialog_template.h"
#include "platform/framework/dialog_units.h"

#include <QSize>
#include <functional>
#include <map>

class QWidget;

namespace framework {

// An edit box's notification: Enter was pressed or the focus left it.
inline constexpr int EN_EDITDONE = 0x0800;
// A push button's: it was clicked (routed as a command).
inline constexpr int BN_CLICKED = 0;

struct FormEvents {
    std::function<void(int id, int code)> notify;
    std::function<void(unsigned code, int position, QWidget* control)> vScroll;
};

class FormControls {
public:
    // Makes every control of the resource as a child of parent, whose font
    // becomes the resource's, in the resource's order, which is also the
    // order Tab goes. A text names the edit box or list just after it, or
    // the edit box of the up-down control just before it.
    void Build(QWidget* parent, const DialogTemplate& resource, const FormEvents& events);

    [[nodiscard]] QWidget* Item(int id) const;
    // A numbered text's new words, fitted to them from its place in the
    // resource as at Build; false when id is no such text.
    bool SetText(int id, const QString& text);
    // The resource's whole size in pixels.
    [[nodiscard]] QSize Size() const { return size_; }

private:
    std::map<int, QWidget*> items_;
    std::map<int, QRect> textPlaces_;
    QSize size_;
};

} // namespace framework
