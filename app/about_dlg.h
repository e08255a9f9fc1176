#pragma once

#include "platform/framework/dialog.h"

// The About box: the program's icon, name and version.
class CAboutDlg : public framework::CDialog {
public:
    explicit CAboutDlg(QWidget* parent);
};
