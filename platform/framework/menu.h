#pragma once

// Menus: the frame's menu bar and its popups, items reached by command number
// or by position. A CMenu is a handle, as a menu handle is: popups belong to
// the bar once inserted, and a handle never destroys what it refers to.

#include "platform/framework/cmd_target.h"

#include <QString>
#include <vector>

class QMenuBar;
class QWidget;

namespace framework {

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT kNoSuchItem = 0xFFFFFFFF;

// A menu resource: popups of items, separators marked by MF_SEPARATOR.
struct MenuItemTemplate {
    QString text;
    UINT id = 0;
    UINT flags = MF_STRING;
    std::vector<MenuItemTemplate> popup;
};

class CMenu {
public:
    CMenu() = default;
    explicit CMenu(QWidget* menu) : menu_(menu) {}

    // A new empty popup, owned by whoever it is inserted into; it goes with
    // this handle's DestroyMenu if it never is.
    bool CreatePopupMenu();
    bool DestroyMenu();

    int GetMenuItemCount() const;
    // The command number of the item at a position; 0 for a separator,
    // kNoSuchItem for a popup or a position past the end.
    UINT GetMenuItemID(int position) const;
    QString GetMenuString(int position) const;
    CMenu GetSubMenu(int position) const;
    // Flags of an item by command number: MF_CHECKED, MF_GRAYED; kNoSuchItem
    // when there is none.
    UINT GetMenuState(UINT id) const;

    bool AppendMenu(UINT flags, UINT id = 0, const QString& text = {});
    bool AppendMenu(UINT flags, const CMenu& popup, const QString& text);
    // Positions count from 0; a position past the end appends.
    bool InsertMenu(int position, UINT flags, UINT id, const QString& text);
    bool InsertMenu(int position, UINT flags, const CMenu& popup, const QString& text);
    bool RemoveMenu(int position);
    UINT CheckMenuItem(UINT id, UINT check);
    bool EnableMenuItem(UINT id, bool enable);

    QWidget* GetSafeHmenu() const { return menu_; }
    bool operator==(const CMenu& other) const { return menu_ == other.menu_; }

private:
    QAction* FindItem(UINT id) const;
    QAction* ItemAt(int position) const;
    QAction* MakeItem(UINT flags, UINT id, const QString& text);
    bool Place(QAction* item, int position);
    QAction* Adopt(const CMenu& popup, const QString& text);

    QWidget* menu_ = nullptr; // a QMenu, or the frame's QMenuBar
};

// What the window that holds a menu bar does with its menus' items: the frame.
class MenuCommandSink {
public:
    // An item was chosen (a click, a key in the menu, its shortcut).
    virtual void OnMenuCommand(UINT id) = 0;
    // A popup is about to open: its items' states are brought up to date.
    virtual void OnInitMenuPopup(QMenu* popup) = 0;

protected:
    ~MenuCommandSink() = default;
};

// The command number an item gives, kept on its action; 0 for none.
[[nodiscard]] UINT CommandIdOf(const QAction* action);
// Fills a menu bar from a menu resource.
void LoadMenu(QMenuBar* bar, const std::vector<MenuItemTemplate>& resource);

} // namespace framework
