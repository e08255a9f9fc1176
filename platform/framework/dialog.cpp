/*
 * Builds a dialog's controls once from its resource and sends their notifications through the
 * command map, where OK and Cancel lead to virtual handlers.
 */
#include "platform/framework/dialog.h"

namespace framework {

// The resource is held by reference and must still exist when the controls are made.
CDialog::CDialog(const DialogTemplate& resource, QWidget* parent)
    : QDialog(parent), resource_(resource) {
    MapCommand(UINT(IDOK), [this] { OnOK(); });
    MapCommand(UINT(IDCANCEL), [this] { OnCancel(); });
}

bool CDialog::CreateControls() {
    if (created_) return true;
    FormEvents events;
    events.notify = [this](int id, int code) { (void)OnCmdMsg(UINT(id), code, nullptr); };
    controls_.Build(this, resource_, events);
    setWindowTitle(resource_.caption);
    setFixedSize(controls_.Size());
    created_ = true;
    return OnInitDialog();
}

int CDialog::DoModal() {
    if (!CreateControls()) return IDCANCEL;
    return exec();
}

} // namespace framework
