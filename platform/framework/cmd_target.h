#pragma once

// Command routing: every menu item and accelerator gives a command number,
// offered to a chain of targets (view, document, frame, application) until one
// of them has a handler for it.

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMenu;

namespace framework {

using UINT = uint32_t;

// Notification codes of a routed command. Controls add their own (EN_...).
inline constexpr int CN_COMMAND = 0;
// Asks the command's enabling handler for its state.
inline constexpr int CN_UPDATE_COMMAND_UI = -1;
// Asks only whether a command handler exists; nothing is run.
inline constexpr int CN_HANDLER_PROBE = -2;

// The state an enabling handler gives one item: a menu item, or nothing when
// the framework only tests whether a command may run.
class CCmdUI {
public:
    CCmdUI(UINT id, QMenu* menu = nullptr, int index = 0)
        : m_nID(id), m_pMenu(menu), m_nIndex(index) {}

    void Enable(bool on = true);
    void SetCheck(bool checked = true);

    const UINT m_nID;
    // The popup and the item's place in it; a handler that rewrites the popup
    // moves the index past the items it made.
    QMenu* const m_pMenu;
    int m_nIndex;
    // What the handlers said, for a caller without a menu item.
    bool enabled = true;
    bool enableChanged = false;

private:
    QAction* Item() const;
};

class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // Offers the command to this target's handlers; true when one of them
    // took it. Overrides add targets before or after.
    virtual bool OnCmdMsg(UINT id, int code, CCmdUI* cmdUI);

protected:
    void MapCommand(UINT id, std::function<void()> handler);
    void MapCommandRange(UINT first, UINT last, std::function<void(UINT)> handler);
    void MapUpdateCommandUI(UINT id, std::function<void(CCmdUI*)> handler);
    // A control's notification (code above 0) of control id.
    void MapNotify(UINT id, int code, std::function<void()> handler);

private:
    struct Entry {
        int code;
        UINT first;
        UINT last;
        std::function<void(UINT)> command;
        std::function<void(CCmdUI*)> update;
    };

    std::vector<Entry> map_;
};

} // namespace framework
