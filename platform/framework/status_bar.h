#pragma once

// The status area along the bottom of the frame: panes of text one under the
// other, as the fixed frame is too narrow to set them side by side. A pane's
// text wraps to the frame's width; a pane after the first takes no room while
// it has no text. The frame grows or shrinks with the area, so no line is cut
// off.

#include <QStatusBar>
#include <vector>

class QLabel;

namespace framework {

class CFrameWnd;

class CStatusBar : public QStatusBar {
public:
    CStatusBar() = default;

    bool Create(CFrameWnd* parent, int paneCount = 1);
    void SetPaneText(int index, const QString& text);
    QString GetPaneText(int index) const;
    // The area's height at the frame's width of `width`.
    int HeightFor(int width);

private:
    CFrameWnd* frame_ = nullptr;
    QWidget* lines_ = nullptr; // the panes, one under the other
    std::vector<QLabel*> panes_;
};

} // namespace framework
