/*
 * Describes an up-down control to Qt's accessibility layer as a single spin box. Qt offers each
 * object to the installed factory: an edit box that is a control's buddy gets a spin box
 * interface, the arrows get one that hides them, and null leaves the object to Qt's other
 * factories. The spin box interface stores no position or range of its own; it finds the control
 * through the buddy at each call.
 */
#include "platform/framework/spin_accessible.h"

#include "platform/framework/spin_button_ctrl.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <mutex>

namespace framework {

namespace {

CSpinButtonCtrl* SpinOf(QObject* object) {
    auto* edit = qobject_cast<QLineEdit*>(object);
    return edit ? CSpinButtonCtrl::OfBuddy(edit) : nullptr;
}

// The buddy as a spin box.
class SpinBoxAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpinBoxAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::SpinBox) {}

    // Qt asks here for the value interface; the base class knows nothing of this second parent, so
    // without the cast no value or range would be reported.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return QString::number(Spin()->GetPos());
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return Spin()->GetPos(); }
    // As the arrows move it: the form hears of the move.
    void setCurrentValue(const QVariant& value) override { Spin()->MoveTo(value.toInt()); }
    QVariant maximumValue() const override { return Spin()->GetUpper(); }
    QVariant minimumValue() const override { return Spin()->GetLower(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    // Not cached, so a change of control is followed. The edit box must still be a buddy whenever
    // its position or range is asked for.
    CSpinButtonCtrl* Spin() const { return SpinOf(object()); }
};

// The arrows: their buddy speaks for them.
class ArrowsAccessible : public QAccessibleWidget {
public:
    explicit ArrowsAccessible(QWidget* arrows) : QAccessibleWidget(arrows) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    // Works with the empty child list above: neither the widget nor its two tool buttons are then
    // presented beside the spin box.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

QAccessibleInterface* MakeAccessible(const QString&, QObject* object) {
    if (SpinOf(object)) return new SpinBoxAccessible(static_cast<QLineEdit*>(object));
    if (auto* arrows = dynamic_cast<CSpinButtonCtrl*>(object)) return new ArrowsAccessible(arrows);
    return nullptr;
}

} // namespace

void InstallSpinAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&MakeAccessible); });
}

} // namespace framework
