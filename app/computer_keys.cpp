#include "app/computer_keys.h"

#include "platform/midi/computer_keyboard.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWidget>

namespace keys = platform::computer_keyboard;

namespace {

keys::Key KeyOf(const QKeyEvent& event) {
    return {event.nativeScanCode(), char32_t(event.key())};
}

uint32_t ModifiersOf(const QKeyEvent& event) {
    const Qt::KeyboardModifiers held = event.modifiers();
    uint32_t modifiers = 0;
    if (held & Qt::ShiftModifier) modifiers |= keys::kShift;
    if (held & Qt::ControlModifier) modifiers |= keys::kControl;
    if (held & Qt::AltModifier) modifiers |= keys::kAlt;
    if (held & Qt::MetaModifier) modifiers |= keys::kMeta;
    return modifiers;
}

// Focus that leaves for a popup menu or another window: the releases of keys
// held now would go there.
bool FocusLeavesWindow(const QEvent& event) {
    const Qt::FocusReason reason = static_cast<const QFocusEvent&>(event).reason();
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

} // namespace

CComputerKeys::CComputerKeys(QWidget* window) : window_(window) {
    // On the application: a key goes to the widget with the focus, not to the window.
    QCoreApplication::instance()->installEventFilter(this);
}

void CComputerKeys::LeaveMenuBar(QMenuBar* bar) {
    // As Escape does: no item highlighted, the focus back where it was.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &escape);
}

bool CComputerKeys::InWindow(QObject* watched) const {
    return watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window_;
}

bool CComputerKeys::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (!InWindow(watched)) break;
        {
            const auto& key = static_cast<const QKeyEvent&>(*event);
            auto* bar = qobject_cast<QMenuBar*>(watched);
            const bool space = key.key() == Qt::Key_Space && key.modifiers() == Qt::NoModifier;
            if (space && onSpace) {
                if (bar) LeaveMenuBar(bar);
                if (!key.isAutoRepeat()) onSpace();
                return true;
            }
            if (!keys::keyPressed(KeyOf(key), ModifiersOf(key), key.isAutoRepeat())) break;
            // The menu bar in keyboard navigation would take the letter as
            // a menu's: the key has played, and the bar lets go of the keys.
            if (bar) LeaveMenuBar(bar);
            return true;
        }
    case QEvent::KeyRelease:
        if (!InWindow(watched)) break;
        {
            const auto& key = static_cast<const QKeyEvent&>(*event);
            if (keys::keyReleased(KeyOf(key), key.isAutoRepeat())) return true;
        }
        break;
    case QEvent::WindowDeactivate:
        if (watched == window_) keys::releaseAll();
        break;
    case QEvent::FocusOut:
        if (InWindow(watched) && FocusLeavesWindow(*event)) keys::releaseAll();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
