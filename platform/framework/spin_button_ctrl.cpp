/*
 * Moves a number within a range by two stacked arrow buttons or the Up and Down keys of a buddy
 * edit box. Clicks and keys both go to Step, which first takes over what was typed, then moves
 * through SetPos and calls onScroll if that changed the position. SetPos and TakeBuddyValue
 * themselves never call onScroll.
 */
#include "platform/framework/spin_button_ctrl.h"

#include "platform/framework/dialog_template.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace framework {

namespace {

QToolButton* MakeArrow(Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // Clicking an arrow leaves the focus where it was, for instance in the edit box.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lets the layout squeeze the arrows below their usual minimum size.
    button->setMinimumSize(1, 1);
    return button;
}

} // namespace

CSpinButtonCtrl::CSpinButtonCtrl(unsigned style, QWidget* parent)
    : QWidget(parent), style_(style), up_(MakeArrow(Qt::UpArrow, this)),
      down_(MakeArrow(Qt::DownArrow, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

// The position is not clamped here; the next SetPos does that. lower may exceed upper, which
// reverses the arrows.
void CSpinButtonCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
}

void CSpinButtonCtrl::SetBuddy(QLineEdit* buddy) {
    if (buddy_) buddy_->removeEventFilter(this);
    buddy_ = buddy;
    if (buddy_ && (style_ & UDS_ARROWKEYS)) buddy_->installEventFilter(this);
}

int CSpinButtonCtrl::SetPos(int position) {
    const int previous = position_;
    // std::clamp needs its bounds in order, hence the min and max: with lower 10 and upper 0, a
    // position of 15 becomes 10.
    position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
    ShowInBuddy();
    return previous;
}

bool CSpinButtonCtrl::TakeBuddyValue() {
    const int previous = position_;
    bool isNumber = false;
    const int value = buddy_ ? buddy_->text().toInt(&isNumber) : 0;
    if (isNumber) {
        (void)SetPos(value);
    } else {
        // Empty or unreadable text leaves the position alone and, with UDS_SETBUDDYINT, is
        // overwritten by it.
        ShowInBuddy();
    }
    return position_ != previous;
}

void CSpinButtonCtrl::Step(int delta) {
    // A number typed into the buddy is where the arrows start from.
    (void)TakeBuddyValue();
    const int previous = position_;
    (void)SetPos(position_ + (upper_ >= lower_ ? delta : -delta));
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
            // Consumes the key, so the edit box does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace framework
