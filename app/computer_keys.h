#pragma once

// The computer's letter keys as notes. While the main window has the focus,
// its key presses and releases go to the "Computer Keyboard" input device,
// which takes the keys of its two rows when it is the open input and neither
// Ctrl, Alt nor Meta is held. Every other key stays the window's: digits and
// arrows for the time-shift box, Ctrl+O, Alt and the menu letters. The row
// keys play even while the time-shift box has the focus (it takes digits
// only), so a performer never has to click somewhere first. Keys held when
// the window loses the focus, or a menu opens over it, are let go.

#include <QObject>
#include <functional>

class QMenuBar;
class QWidget;

class CComputerKeys : public QObject {
public:
    // Watches the key events of window and its widgets.
    explicit CComputerKeys(QWidget* window);

    // What Space does in the window.
    std::function<void()> onSpace;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] bool InWindow(QObject* watched) const;
    static void LeaveMenuBar(QMenuBar* bar);

    QWidget* window_;
};
