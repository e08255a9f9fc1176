#include "platform/framework/form_controls.h"

#include "platform/framework/spin_accessible.h"
#include "platform/framework/spin_button_ctrl.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <algorithm>

namespace framework {

namespace {

QWidget* MakeStatic(const ControlTemplate& control, QWidget* parent) {
    auto* label = new QLabel(control.text, parent);
    // Otherwise QLabel would guess the format and could draw a text containing tags as rich text.
    label->setTextFormat(Qt::PlainText);
    // Fonts wider than the one the form was drawn with need a second line.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop |
                        ((control.style & SS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft));
    if (control.style & WS_EX_DLGMODALFRAME) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A framed text is centred both ways, whatever SS_CENTER said above.
        label->setAlignment(Qt::AlignCenter);
    }
    return label;
}

QWidget* MakeIcon(const ControlTemplate& control, const QRect& place, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(QIcon(control.text).pixmap(place.size()));
    return label;
}

QWidget* MakeEdit(const ControlTemplate& control, QWidget* parent, const FormEvents& events) {
    auto* edit = new QLineEdit(parent);
    edit->setFrame((control.style & WS_BORDER) != 0);
    // Without WS_TABSTOP the Tab key passes the field by, but a click still gives it the focus.
    edit->setFocusPolicy((control.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (control.style & ES_NUMBER) {
        // The pattern also accepts an empty field, so a handler has to expect no digits at all.
        static const QRegularExpression digits(QStringLiteral("[0-9]*"));
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
    }
    const int id = control.id;
    // Qt emits this on Enter or when the focus leaves, so the handler does not run for each key
    // typed.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [id, notify = events.notify] {
        if (notify) notify(id, EN_EDITDONE);
    });
    return edit;
}

QWidget* MakeSpin(const ControlTemplate& control, QWidget* previous, QWidget* parent,
                  const FormEvents& events) {
    auto* spin = new CSpinButtonCtrl(control.style, parent);
    // The cast gives null when the spin button comes first or follows something other than an
    // edit, and SetBuddy then receives null.
    if (control.style & UDS_AUTOBUDDY) spin->SetBuddy(qobject_cast<QLineEdit*>(previous));
    spin->onScroll = [spin, vScroll = events.vScroll](unsigned code, int position) {
        // The spin button itself goes along, so one handler can tell several of them apart.
        if (vScroll) vScroll(code, position, spin);
    };
    return spin;
}

QWidget* MakeButton(const ControlTemplate& control, QWidget* parent, const FormEvents& events) {
    auto* button = new QPushButton(control.text, parent);
    button->setDefault((control.style & BS_DEFPUSHBUTTON) != 0);
    // Qt turns this on for buttons in a dialog, and Enter would then press the focused button
    // instead of the default one.
    button->setAutoDefault(false);
    const int id = control.id;
    QObject::connect(button, &QPushButton::clicked, button, [id, notify = events.notify] {
        if (notify) notify(id, BN_CLICKED);
    });
    return button;
}

QWidget* MakeComboBox(const ControlTemplate& control, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    // The style spans two bits, so the whole mask is compared: 0x0002 alone still gives an
    // editable box.
    combo->setEditable((control.style & CBS_DROPDOWNLIST) != CBS_DROPDOWNLIST);
    combo->setFocusPolicy((control.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    return combo;
}

// The desktop's fonts are wider than the one the form was drawn with: a text
// meant for one line takes the room to its right that it needs, and a text
// that wraps takes the lines it needs below, within the form.
QRect FitText(QWidget* widget, QRect place, QSize form) {
    // The cast relies on callers passing only widgets from MakeStatic.
    auto* label = static_cast<QLabel*>(widget);
    const QFontMetrics metrics(label->font());
    const int frame = 2 * label->frameWidth();
    // With a font 16 pixels high, a place 20 high counts as one line, while one 32 high is meant
    // to wrap and keeps its width.
    const bool oneLine = place.height() < 2 * metrics.height();
    const int textWidth = metrics.horizontalAdvance(label->text()) + frame;
    if (oneLine && textWidth > place.width()) {
        // A text 120 wide at x 150 in a form 250 wide gets min(120, 100) = 100 pixels, and the
        // rest wraps.
        place.setWidth(std::min(textWidth, form.width() - place.x()));
    }
    // Measured after the widening, since a wider label may need fewer lines.
    const int needed = label->heightForWidth(place.width());
    if (needed > place.height()) place.setHeight(std::min(needed, form.height() - place.y()));
    return place;
}

// A text names the edit box or list just after it, or the edit box of the
// up-down control just before it (which then wins), to assistive technology.
void Label(QLabel* label, QWidget* control) {
    for (QLabel* other : control->parentWidget()->findChildren<QLabel*>()) {
        if (other->buddy() == control) other->setBuddy(nullptr);
    }
    label->setBuddy(control);
    QString name = label->text();
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    control->setAccessibleName(name);
}

void Label(ControlKind kind, QWidget* widget, ControlKind previousKind, QWidget* previous) {
    const bool takesInput = kind == ControlKind::Edit || kind == ControlKind::ComboBox;
    if (takesInput && previousKind == ControlKind::Static) {
        Label(static_cast<QLabel*>(previous), widget);
    } else if (kind == ControlKind::Static && previousKind == ControlKind::SpinButton) {
        if (QLineEdit* buddy = static_cast<CSpinButtonCtrl*>(previous)->GetBuddy()) {
            Label(static_cast<QLabel*>(widget), buddy);
        }
    }
}

} // namespace

void FormControls::Build(QWidget* parent, const DialogTemplate& resource,
                         const FormEvents& events) {
    InstallSpinAccessibility();
    const QFont font = FormFont(resource.pointSize);
    parent->setFont(font);
    const DialogUnits units(font);
    size_ = QSize(units.X(resource.cx), units.Y(resource.cy));
    QWidget* previous = nullptr;
    ControlKind previousKind = ControlKind::Icon;
    for (const ControlTemplate& control : resource.controls) {
        const QRect place = units.Rect(control.x, control.y, control.cx, control.cy);
        QWidget* widget = nullptr;
        switch (control.kind) {
        case ControlKind::Static:
            widget = MakeStatic(control, parent);
            break;
        case ControlKind::Icon:
            widget = MakeIcon(control, place, parent);
            break;
        case ControlKind::Edit:
            widget = MakeEdit(control, parent, events);
            break;
        case ControlKind::SpinButton:
            widget = MakeSpin(control, previous, parent, events);
            break;
        case ControlKind::PushButton:
            widget = MakeButton(control, parent, events);
            break;
        case ControlKind::ComboBox:
            widget = MakeComboBox(control, parent);
            break;
        }
        const bool text = control.kind == ControlKind::Static;
        widget->setGeometry(text ? FitText(widget, place, size_) : place);
        if (control.id != IDC_STATIC) items_[control.id] = widget;
        if (text && control.id != IDC_STATIC) textPlaces_[control.id] = place;
        if (previous) Label(control.kind, widget, previousKind, previous);
        previous = widget;
        previousKind = control.kind;
    }
}

bool FormControls::SetText(int id, const QString& text) {
    const auto place = textPlaces_.find(id);
    // Only static texts with their own number have a stored place, so other controls are refused
    // before the cast to QLabel.
    if (place == textPlaces_.end()) return false;
    auto* label = static_cast<QLabel*>(Item(id));
    label->setText(text);
    label->setGeometry(FitText(label, place->second, size_));
    return true;
}

QWidget* FormControls::Item(int id) const {
    const auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second;
}

} // namespace framework
