#pragma once

// A modal dialog made from a dialog resource.

#include "platform/framework/cmd_target.h"
#include "platform/framework/form_controls.h"
#include "platform/framework/framework_ids.h"

#include <QDialog>

namespace framework {

class CDialog : public QDialog, public CCmdTarget {
public:
    CDialog(const DialogTemplate& resource, QWidget* parent);

    // Shows the dialog until it is closed; IDOK or IDCANCEL.
    int DoModal();
    // Makes the controls (DoModal does it first); true once they exist.
    bool CreateControls();
    QWidget* GetDlgItem(int id) const { return controls_.Item(id); }

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { done(IDOK); }
    virtual void OnCancel() { done(IDCANCEL); }
    void reject() override { OnCancel(); }

private:
    const DialogTemplate& resource_;
    FormControls controls_;
    bool created_ = false;
};

} // namespace framework
