/*
 * Keeps an integer position that arrow clicks, arrow keys in the buddy and accessibility requests
 * can move. User moves go through MoveTo, which clamps by way of SetPos and calls onScroll only if
 * the position changed, while SetPos called from code stays silent. The link to the buddy runs
 * both ways: a pointer here, and a property on the edit box that OfBuddy reads.
 */
#include "platform/framework/spin_button_ctrl.h"

#include "platform/framework/dialog_template.h"
#include "platform/framework/spin_accessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QVariant>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace framework {

namespace {

// The property of a buddy that names its control.
constexpr const char* kSpinOfBuddy = "framework.spinOfBuddy";

// Without focus on the arrows, a click leaves the caret in the edit box. The tiny minimum size
// lets the layout squeeze both buttons into a low control.
QToolButton* MakeArrow(Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    button->setMinimumSize(1, 1);
    return button;
}

} // namespace

CSpinButtonCtrl::CSpinButtonCtrl(unsigned style, QWidget* parent)
    : QWidget(parent), style_(style), up_(MakeArrow(Qt::UpArrow, this)),
      down_(MakeArrow(Qt::DownArrow, this)) {
    InstallSpinAccessibility();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

// The position stays as it is; the next SetPos or MoveTo brings it into the new range.
void CSpinButtonCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

void CSpinButtonCtrl::SetBuddy(QLineEdit* buddy) {
    // The old buddy is released first, so that its keys no longer move this control and OfBuddy no
    // longer finds it.
    if (buddy_) {
        buddy_->removeEventFilter(this);
        buddy_->setProperty(kSpinOfBuddy, QVariant());
    }
    buddy_ = buddy;
    if (!buddy_) return;
    buddy_->setProperty(kSpinOfBuddy, QVariant::fromValue(static_cast<QObject*>(this)));
    if (style_ & UDS_ARROWKEYS) buddy_->installEventFilter(this);
    // An interface made for the edit box while it was no buddy would stay a
    // text field's: the next one asked for is made as a spin box's.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(buddy_);
    if (made && made->role() != QAccessible::SpinBox) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

CSpinButtonCtrl* CSpinButtonCtrl::OfBuddy(const QLineEdit* edit) {
    return dynamic_cast<CSpinButtonCtrl*>(edit->property(kSpinOfBuddy).value<QObject*>());
}

int CSpinButtonCtrl::SetPos(int position) {
    const int previous = position_;
    // The bounds may be given in reverse, and std::clamp needs the smaller one first.
    position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
    ShowInBuddy();
    return previous;
}

// With a range of 0 to 100, typed "250" becomes 100, and "abc" leaves the position alone and is
// overwritten by it if the style has UDS_SETBUDDYINT.
bool CSpinButtonCtrl::TakeBuddyValue() {
    const int previous = position_;
    bool isNumber = false;
    const int value = buddy_ ? buddy_->text().toInt(&isNumber) : 0;
    if (isNumber) {
        (void)SetPos(value);
    } else {
        ShowInBuddy();
    }
    return position_ != previous;
}

void CSpinButtonCtrl::Step(int delta) {
    // A number typed into the buddy is where the arrows start from.
    (void)TakeBuddyValue();
    // In a reversed range the up arrow still heads for the upper bound: with lower 10 and upper 0,
    // a step of 1 from 5 gives 4.
    MoveTo(position_ + (upper_ >= lower_ ? delta : -delta));
}

void CSpinButtonCtrl::MoveTo(int position) {
    const int previous = position_;
    (void)SetPos(position);
    if (position_ != previous && onScroll) onScroll(SB_THUMBPOSITION, position_);
}

void CSpinButtonCtrl::ShowInBuddy() {
    if (buddy_ && (style_ & UDS_SETBUDDYINT)) buddy_->setText(QString::number(position_));
}

bool CSpinButtonCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // The key is consumed, so the edit box does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace framework
