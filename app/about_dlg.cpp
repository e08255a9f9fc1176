/*
 * Passes the AboutBoxTemplate and the parent to CDialog, adding no behaviour.
 */
#include "app/about_dlg.h"

#include "app/resources.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(AboutBoxTemplate(), parent) {}
