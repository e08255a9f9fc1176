#include "platform/framework/status_bar.h"

#include "platform/framework/frame_wnd.h"

#include <QLabel>

namespace framework {

bool CStatusBar::Create(CFrameWnd* parent) {
    // The frame has no sizing border, so no grip either.
    setSizeGripEnabled(false);
    pane_ = new QLabel(this);
    pane_->setTextFormat(Qt::PlainText);
    pane_->setMinimumWidth(1);
    addWidget(pane_, 1);
    parent->setStatusBar(this);
    parent->SetStatusLine(this);
    return true;
}

void CStatusBar::SetPaneText(const QString& text) {
    pane_->setText(text);
    pane_->setToolTip(text);
}

QString CStatusBar::GetPaneText() const {
    return pane_ ? pane_->text() : QString();
}

} // namespace framework
