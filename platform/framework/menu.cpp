/*
 * Builds menus out of Qt actions, each command item carrying its number as a property, and reports
 * chosen items and opening popups to the window that holds the bar. LoadMenu walks the resource
 * through Fill, which makes each popup, fills it and hands it to its parent. CMenu is a plain
 * pointer underneath: copies refer to the same menu, and ownership lies with Qt parents once a
 * popup is inserted. Lookups by number and by position both work on one menu's direct items.
 */
#include "platform/framework/menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace framework {

namespace {

constexpr const char* kCommandProperty = "varnelCommandId";

// Gives null while the popup has no parent or when the window found is no MenuCommandSink; callers
// then drop the event. The cast has to be dynamic because QWidget and MenuCommandSink are
// unrelated bases that meet only in the frame's class.
MenuCommandSink* SinkOf(const QMenu* menu) {
    QWidget* holder = menu->parentWidget();
    return holder ? dynamic_cast<MenuCommandSink*>(holder->window()) : nullptr;
}

// A popup reaches its frame through its parents, which it gains when it is
// inserted, so it can be made before it has any.
QMenu* MakePopup() {
    auto* popup = new QMenu;
    QObject::connect(popup, &QMenu::triggered, popup, [popup](QAction* action) {
        // A parent menu hears of its submenus' items too; only the owner acts.
        if (!popup->actions().contains(action)) return;
        if (MenuCommandSink* sink = SinkOf(popup)) sink->OnMenuCommand(CommandIdOf(action));
    });
    QObject::connect(popup, &QMenu::aboutToShow, popup, [popup] {
        if (MenuCommandSink* sink = SinkOf(popup)) sink->OnInitMenuPopup(popup);
    });
    return popup;
}

void Fill(CMenu& menu, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& item : items) {
        if (item.flags & MF_POPUP) {
            // Only a handle: when it goes out of scope the QMenu lives on, owned by the menu it
            // was appended to.
            CMenu popup;
            (void)popup.CreatePopupMenu();
            Fill(popup, item.popup);
            (void)menu.AppendMenu(item.flags, popup, item.text);
        } else {
            (void)menu.AppendMenu(item.flags, item.id, item.text);
        }
    }
}

} // namespace

// An action without the property reads as 0. Separators give 0 for that reason, as MakeItem
// returns before setting it.
UINT CommandIdOf(const QAction* action) {
    return action ? action->property(kCommandProperty).toUInt() : 0;
}

bool CMenu::CreatePopupMenu() {
    if (menu_) return false;
    menu_ = MakePopup();
    return true;
}

bool CMenu::DestroyMenu() {
    if (!menu_) return false;
    // One that was inserted belongs to its bar.
    if (!menu_->parent()) delete menu_;
    menu_ = nullptr;
    return true;
}

int CMenu::GetMenuItemCount() const {
    return menu_ ? int(menu_->actions().size()) : -1;
}

// Null for an empty handle or a position out of range. Place relies on this: with three items,
// position 3 yields null, and insertAction with a null action appends.
QAction* CMenu::ItemAt(int position) const {
    if (!menu_ || position < 0 || position >= menu_->actions().size()) return nullptr;
    return menu_->actions().at(position);
}

UINT CMenu::GetMenuItemID(int position) const {
    QAction* item = ItemAt(position);
    if (!item || item->menu()) return kNoSuchItem;
    return CommandIdOf(item);
}

QString CMenu::GetMenuString(int position) const {
    QAction* item = ItemAt(position);
    return item ? item->text() : QString();
}

CMenu CMenu::GetSubMenu(int position) const {
    QAction* item = ItemAt(position);
    return CMenu(item ? item->menu() : nullptr);
}

QAction* CMenu::FindItem(UINT id) const {
    // Separators read as 0, so a search for 0 would otherwise find one of them.
    if (!menu_ || id == 0) return nullptr;
    for (QAction* item : menu_->actions()) {
        if (!item->menu() && CommandIdOf(item) == id) return item;
    }
    return nullptr;
}

// A checked and greyed item gives 0x0009, a plain enabled one 0. kNoSuchItem has every bit set, so
// compare with it before testing single flags.
UINT CMenu::GetMenuState(UINT id) const {
    QAction* item = FindItem(id);
    if (!item) return kNoSuchItem;
    return (item->isChecked() ? MF_CHECKED : 0) | (item->isEnabled() ? 0 : MF_GRAYED);
}

QAction* CMenu::MakeItem(UINT flags, UINT id, const QString& text) {
    auto* item = new QAction(text, menu_);
    if (flags & MF_SEPARATOR) {
        item->setSeparator(true);
        return item;
    }
    item->setProperty(kCommandProperty, id);
    // The menu's owner sets every check mark itself: the toggle a checkable
    // action makes on every click is undone before the command goes out.
    QObject::connect(item, &QAction::triggered, item, [item](bool checked) {
        // The argument is the state after the click: a marked item arrives with false and is set
        // back to true. Connected before the item is inserted, this runs ahead of the popup's own
        // handling, since Qt calls slots in the order they were connected.
        if (item->isCheckable()) item->setChecked(!checked);
    });
    item->setEnabled((flags & MF_GRAYED) == 0);
    if (flags & MF_CHECKED) {
        item->setCheckable(true);
        item->setChecked(true);
    }
    return item;
}

bool CMenu::Place(QAction* item, int position) {
    QAction* before = ItemAt(position);
    menu_->insertAction(before, item);
    return true;
}

// Takes only a popup that has no parent yet, so none gets two owners. Setting the parent passes
// ownership to menu_ and gives SinkOf its way up.
QAction* CMenu::Adopt(const CMenu& popup, const QString& text) {
    auto* menu = qobject_cast<QMenu*>(popup.menu_);
    if (!menu_ || !menu || menu->parent()) return nullptr;
    // Qt::Popup stays: a plain setParent would make it a child widget.
    menu->setParent(menu_, menu->windowFlags());
    menu->setTitle(text);
    return menu->menuAction();
}

bool CMenu::AppendMenu(UINT flags, UINT id, const QString& text) {
    return InsertMenu(GetMenuItemCount(), flags, id, text);
}

bool CMenu::AppendMenu(UINT flags, const CMenu& popup, const QString& text) {
    return InsertMenu(GetMenuItemCount(), flags, popup, text);
}

bool CMenu::InsertMenu(int position, UINT flags, UINT id, const QString& text) {
    if (!menu_) return false;
    return Place(MakeItem(flags, id, text), position);
}

bool CMenu::InsertMenu(int position, UINT, const CMenu& popup, const QString& text) {
    QAction* item = Adopt(popup, text);
    return item && Place(item, position);
}

bool CMenu::RemoveMenu(int position) {
    QAction* item = ItemAt(position);
    if (!item) return false;
    menu_->removeAction(item);
    // A popup's action belongs to its QMenu and must not be deleted here. That QMenu stays a child
    // of menu_ and is destroyed with it.
    if (!item->menu()) delete item;
    return true;
}

UINT CMenu::CheckMenuItem(UINT id, UINT check) {
    QAction* item = FindItem(id);
    if (!item) return kNoSuchItem;
    const UINT previous = item->isChecked() ? MF_CHECKED : MF_UNCHECKED;
    // Must precede setChecked, as an action that is not checkable shows no mark.
    item->setCheckable(true);
    item->setChecked((check & MF_CHECKED) != 0);
    return previous;
}

bool CMenu::EnableMenuItem(UINT id, bool enable) {
    QAction* item = FindItem(id);
    if (!item) return false;
    item->setEnabled(enable);
    return true;
}

void LoadMenu(QMenuBar* bar, const std::vector<MenuItemTemplate>& resource) {
    CMenu menu(bar);
    Fill(menu, resource);
}

} // namespace framework
