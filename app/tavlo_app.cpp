#include "app/tavlo_app.h"

#include "app/about_dlg.h"
#include "app/main_frame.h"
#include "app/port_closes.h"
#include "app/resources.h"
#include "app/tavlo_doc.h"
#include "app/tavlo_view.h"
#include "midi/in/in_port.h"
#include "midi/out/out_port.h"

#include <QSettings>

using namespace framework;

namespace {

// The settings written under the old organisation's name become the new
// file's, once: only while the new file holds nothing. The old file stays
// as it is and is never written again.
void TakeOverOldSettings() {
    QSettings settings;
    if (!settings.allKeys().isEmpty()) return;
    const QSettings old(kOldRegistryKey, kAppTitle);
    const QStringList keys = old.allKeys();
    if (keys.isEmpty()) return;
    for (const QString& key : keys) settings.setValue(key, old.value(key));
    settings.sync();
}

} // namespace

CTavloApp::CTavloApp(CCommandLineInfo commandLine, StartSettings settings)
    : CWinApp(kAppTitle, std::move(commandLine)), settings_(settings) {
    MapCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    MapCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
}

bool CTavloApp::InitInstance() {
    // A second registration (a second application object in one process)
    // fails and changes nothing.
    (void)InPortRegisterClass();
    (void)OutPortRegisterClass();
    SetRegistryKey(kRegistryKey);
    TakeOverOldSettings();
    LoadStdProfileSettings(kRecentFileCount);
    AddDocTemplate(std::make_unique<CSingleDocTemplate>(
        IDR_MAINFRAME, kDocString, MainFrameResources(),
        [this] { return std::make_unique<CTavloDoc>(settings_.shiftPercent); },
        [this] { return new CMainFrame(settings_.periodMs); },
        [this] { return new CTavloView(settings_); }));
    // A song that does not open has said why; the window then opens without
    // one, as it does when none is given.
    if (!ProcessShellCommand(GetCommandLine()) && !ProcessShellCommand(CCommandLineInfo{})) {
        return false;
    }
    GetMainWnd()->show();
    GetMainWnd()->repaint();
    return true;
}

int CTavloApp::ExitInstance() {
    // The view closes the ports and the frame its clock.
    const int status = CWinApp::ExitInstance();
    // The wait has to follow the base class's exit, which is what sets the closing of the ports
    // going. The exit status is kept across it.
    AwaitPortCloses();
    return status;
}

void CTavloApp::OnAppAbout() {
    CAboutDlg about(GetMainWnd());
    (void)about.DoModal();
}

void CTavloApp::OnIdle() {
    if (CTavloView* view = GetView()) view->OnIdle();
    CWinApp::OnIdle();
}

CTavloView* CTavloApp::GetView() const {
    CFrameWnd* frame = GetMainWnd();
    // Null while there is no main window or no active view, so callers have to check.
    return frame ? static_cast<CTavloView*>(frame->GetActiveView()) : nullptr;
}
