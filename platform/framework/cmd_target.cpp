/*
 * Holds each target's handlers in one list and finds the one for a command number and code. The
 * Map functions append entries, and OnCmdMsg searches them in that order, so an earlier entry
 * hides a later one that covers the same number and code.
 */
#include "platform/framework/cmd_target.h"

#include <QAction>
#include <QMenu>

namespace framework {

QAction* CCmdUI::Item() const {
    // A null result is normal when there is no menu; Enable then records its answer only in the
    // fields.
    if (!m_pMenu || m_nIndex < 0 || m_nIndex >= m_pMenu->actions().size()) return nullptr;
    return m_pMenu->actions().at(m_nIndex);
}

void CCmdUI::Enable(bool on) {
    enabled = on;
    enableChanged = true;
    if (QAction* item = Item()) item->setEnabled(on);
}

void CCmdUI::SetCheck(bool checked) {
    if (QAction* item = Item()) {
        item->setCheckable(true);
        item->setChecked(checked);
    }
}

bool CCmdTarget::OnCmdMsg(UINT id, int code, CCmdUI* cmdUI) {
    // A probe searches for the entry a real command would use, then returns before calling it.
    const int wanted = code == CN_HANDLER_PROBE ? CN_COMMAND : code;
    for (const Entry& entry : map_) {
        if (entry.code != wanted || id < entry.first || id > entry.last) continue;
        if (code == CN_HANDLER_PROBE) return true;
        if (code == CN_UPDATE_COMMAND_UI) {
            // An update entry counts as found even when there is no cmdUI to fill in.
            if (cmdUI) entry.update(cmdUI);
        } else {
            entry.command(id);
        }
        return true;
    }
    return false;
}

void CCmdTarget::MapCommand(UINT id, std::function<void()> handler) {
    map_.push_back({CN_COMMAND, id, id, [handler = std::move(handler)](UINT) { handler(); }, {}});
}

void CCmdTarget::MapCommandRange(UINT first, UINT last, std::function<void(UINT)> handler) {
    map_.push_back({CN_COMMAND, first, last, std::move(handler), {}});
}

void CCmdTarget::MapUpdateCommandUI(UINT id, std::function<void(CCmdUI*)> handler) {
    map_.push_back({CN_UPDATE_COMMAND_UI, id, id, {}, std::move(handler)});
}

void CCmdTarget::MapNotify(UINT id, int code, std::function<void()> handler) {
    map_.push_back({code, id, id, [handler = std::move(handler)](UINT) { handler(); }, {}});
}

} // namespace framework
