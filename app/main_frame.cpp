#include "app/main_frame.h"

#include "app/resources.h"
#include "app/window_settings.h"
#include "platform/framework/framework_ids.h"

using namespace framework;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 250;
// Caption, system menu, sizing border, minimise and maximise boxes; the title
// shows the document's name.
constexpr uint32_t kStyle = 0x00CF8000;
static_assert(kStyle == (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                         WS_MAXIMIZEBOX | FWS_ADDTOTITLE));

} // namespace

bool CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    cs.cx = kWidth;
    cs.cy = kHeight;
    cs.style = kStyle;
    return CFrameWnd::PreCreateWindow(cs);
}

int CMainFrame::OnCreate(CCreateContext* context) {
    computerKeys_.onSpace = [this] { SendCommand(ID_PLAY_START_STOP); };
    (void)clock_.Create(GetSafeHwnd());
    // Without a clock the program runs on, unable to play: the view says so.
    (void)clock_.Open(kClockMode, clockPeriodMs_);
    // Before the view, which reports what its devices did.
    (void)statusLine_.Create(this, kKeysPane + 1);
    if (CFrameWnd::OnCreate(context) == -1) return -1;
    // Device items have no handlers of their own; only commands actually
    // given may reach the view's routing of them.
    SetAutoMenuEnable(false);
    return 0;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    SaveWindowGeometry(*this);
    CFrameWnd::closeEvent(event);
}
