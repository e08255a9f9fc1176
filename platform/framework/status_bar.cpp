#include "platform/framework/status_bar.h"

#include "platform/framework/frame_wnd.h"

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace framework {

bool CStatusBar::Create(CFrameWnd* parent, int paneCount) {
    frame_ = parent;
    // A grip in the corner only where the frame has a sizing border.
    setSizeGripEnabled(parent->IsSizable());
    lines_ = new QWidget(this);
    // Not the wrapped texts' narrowest height: the status bar would hold on to
    // it as its least height until its next layout pass.
    lines_->setMinimumHeight(1);
    auto* stack = new QVBoxLayout(lines_);
    stack->setContentsMargins(0, 0, 0, 0);
    // Enough to tell one pane from the next.
    stack->setSpacing(fontMetrics().height() / 4);
    for (int index = 0; index < paneCount; ++index) {
        auto* pane = new QLabel(lines_);
        pane->setTextFormat(Qt::PlainText);
        pane->setWordWrap(true);
        pane->setMinimumWidth(1);
        pane->setVisible(index == 0);
        stack->addWidget(pane);
        panes_.push_back(pane);
    }
    addWidget(lines_, 1);
    parent->setStatusBar(this);
    parent->SetStatusLine(this);
    return true;
}

void CStatusBar::SetPaneText(int index, const QString& text) {
    if (index < 0 || size_t(index) >= panes_.size()) return;
    QLabel* pane = panes_[size_t(index)];
    if (pane->text() == text) return;
    const int before = HeightFor(frame_->width());
    pane->setText(text);
    pane->setToolTip(text);
    if (index > 0) pane->setVisible(!text.isEmpty());
    const int after = HeightFor(frame_->width());
    if (after != before) frame_->StatusLineResized(after - before);
}

QString CStatusBar::GetPaneText(int index) const {
    return index >= 0 && size_t(index) < panes_.size() ? panes_[size_t(index)]->text() : QString();
}

int CStatusBar::HeightFor(int width) {
    // The layouts' caches, sub-layouts included, may still hold the sizes of
    // the texts before.
    lines_->layout()->invalidate();
    lines_->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    // As the main window's layout places the area.
    const int needed = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
    return std::max(needed, minimumSize().height());
}

} // namespace framework
