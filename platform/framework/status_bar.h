#pragma once

// A one-line status area along the bottom of the frame.

#include <QStatusBar>

class QLabel;

namespace framework {

class CFrameWnd;

class CStatusBar : public QStatusBar {
public:
    CStatusBar() = default;

    bool Create(CFrameWnd* parent);
    void SetPaneText(const QString& text);
    QString GetPaneText() const;

private:
    QLabel* pane_ = nullptr;
};

} // namespace framework
