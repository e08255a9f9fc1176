#include "platform/framework/frame_wnd.h"

#include "platform/framework/document.h"
#include "platform/framework/framework_ids.h"
#include "platform/framework/status_bar.h"
#include "platform/framework/view.h"
#include "platform/framework/win_app.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

namespace framework {

namespace {

// The framework's own commands are never disabled for want of a handler.
constexpr UINT kFirstFrameworkCommand = 0xF000;

// WS_CAPTION is two bits, so the whole mask is compared: 0x00400000 alone adds no title bar.
// Qt::CustomizeWindowHint turns off the default decorations, which leaves just those the style
// asks for.
Qt::WindowFlags FlagsOf(uint32_t style) {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() = default;

bool CFrameWnd::PreCreateWindow(CREATESTRUCT&) {
    return true;
}

bool CFrameWnd::LoadFrame(const FrameResources& resources, CCreateContext* context) {
    CREATESTRUCT cs;
    cs.cx = 400;
    cs.cy = 300;
    cs.style =
        WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | FWS_ADDTOTITLE;
    // PreCreateWindow may rewrite cs, so size and style are read after it. style_ must be stored
    // before SetFrameSize, which looks in it for WS_THICKFRAME.
    if (!PreCreateWindow(cs)) return false;
    style_ = cs.style;
    setWindowFlags(FlagsOf(style_));
    SetFrameSize(QSize(cs.cx, cs.cy));
    windowTitle_ = resources.windowTitle;
    setWindowTitle(windowTitle_);
    if (!resources.iconPath.isEmpty()) setWindowIcon(QIcon(resources.iconPath));
    if (!window_.Create("CFrameWnd", 0, nullptr)) return false;
    LoadMenu(menuBar(), resources.menu);
    for (const Accelerator& accelerator : resources.accelerators) {
        auto* key = new QAction(this);
        key->setShortcut(accelerator.key);
        connect(key, &QAction::triggered, this, [this, id = accelerator.id] { SendCommand(id); });
        addAction(key);
    }
    document_ = context ? context->currentDocument : nullptr;
    return OnCreate(context) != -1;
}

int CFrameWnd::OnCreate(CCreateContext* context) {
    if (!context || !context->newView) return 0;
    CView* view = context->newView();
    if (!view) return -1;
    // Set before Create, so the frame already knows its view while that runs. On failure it is
    // cleared before the delete, so no command is routed to a destroyed view.
    view_ = view;
    if (!view->Create(this, context->currentDocument)) {
        view_ = nullptr;
        delete view;
        return -1;
    }
    setCentralWidget(view);
    RecalcLayout();
    return 0;
}

CMenu CFrameWnd::GetMenu() const {
    return CMenu(menuBar());
}

void CFrameWnd::SetMessageText(const QString& text) {
    if (statusLine_) statusLine_->SetPaneText(0, text);
}

QString CFrameWnd::GetMessageText() const {
    return statusLine_ ? statusLine_->GetPaneText(0) : QString();
}

void CFrameWnd::StatusLineResized(int change) {
    SetFrameSize(size() + QSize(0, change));
}

void CFrameWnd::RecalcLayout() {
    if (QLayout* frameLayout = layout()) frameLayout->activate();
}

QSize CFrameWnd::SizeForView(QSize view) const {
    int height = view.height();
    if (QMenuBar* bar = menuBar()) {
        // A menu bar may wrap, so its height depends on the width; sizeHint stands in when
        // heightForWidth gives nothing positive. A 300x200 view with a 22 pixel bar and a 20 pixel
        // status line needs 300x242.
        const int barHeight = bar->heightForWidth(view.width());
        height += barHeight > 0 ? barHeight : bar->sizeHint().height();
    }
    if (statusLine_) height += statusLine_->HeightFor(view.width());
    return QSize(view.width(), height);
}

void CFrameWnd::SetFrameSize(QSize size) {
    // Without a sizing border the window keeps the size it is given.
    if (IsSizable()) {
        resize(size);
    } else {
        setFixedSize(size);
    }
}

void CFrameWnd::OnUpdateFrameTitle() {
    if ((style_ & FWS_ADDTOTITLE) && document_) {
        setWindowTitle(document_->GetTitle() + QStringLiteral(" - ") + windowTitle_);
    } else {
        setWindowTitle(windowTitle_);
    }
}

void CFrameWnd::InitialUpdateFrame(CDocument* document, bool makeVisible) {
    document_ = document;
    if (view_) view_->OnInitialUpdate();
    OnUpdateFrameTitle();
    UpdateCommandUI();
    if (makeVisible) show();
}

void CFrameWnd::SendCommand(UINT id) {
    CCmdUI state(id);
    // Refusal takes both a handler that answers and a disabled state, so a command without an
    // enabling handler still goes out.
    if (OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state) && !state.enabled) return;
    (void)OnCmdMsg(id, CN_COMMAND, nullptr);
    if (CWinApp* app = AfxGetApp()) app->OnIdle();
}

bool CFrameWnd::OnCmdMsg(UINT id, int code, CCmdUI* cmdUI) {
    if (view_ && view_->OnCmdMsg(id, code, cmdUI)) return true;
    if (CCmdTarget::OnCmdMsg(id, code, cmdUI)) return true;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code, cmdUI);
}

void CFrameWnd::UpdatePopup(QMenu* popup) {
    // By position, as a handler may rewrite the items after its own.
    for (int index = 0; index < popup->actions().size(); ++index) {
        QAction* item = popup->actions().at(index);
        const UINT id = CommandIdOf(item);
        if (item->isSeparator() || item->menu() || id == 0) continue;
        CCmdUI cmdUI(id, popup, index);
        if (!OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &cmdUI) && autoMenuEnable_ &&
            id < kFirstFrameworkCommand) {
            cmdUI.Enable(OnCmdMsg(id, CN_HANDLER_PROBE, nullptr));
        }
        // A handler that replaced its item with several leaves the index of the last one here. If
        // the item at 5 became three, the index is 7 and the loop goes on at 8, so the new items
        // are not asked again.
        index = cmdUI.m_nIndex;
    }
}

void CFrameWnd::OnInitMenuPopup(QMenu* popup) {
    UpdatePopup(popup);
}

void CFrameWnd::UpdateCommandUI() {
    for (QAction* item : menuBar()->actions()) {
        if (QMenu* popup = item->menu()) UpdatePopup(popup);
    }
}

// The flag makes a second call, say from onDestroy, do nothing. view_ is cleared before the delete
// so commands sent meanwhile pass the view by. deleteLater keeps the frame alive until the event
// loop runs again, so a command handler that closes it can still return through SendCommand.
void CFrameWnd::DestroyWindow() {
    if (destroying_) return;
    destroying_ = true;
    if (view_) {
        CView* view = view_;
        view_ = nullptr;
        delete view;
    }
    if (onDestroy) onDestroy(this);
    document_ = nullptr;
    (void)window_.DestroyWindow();
    hide();
    deleteLater();
}

void CFrameWnd::closeEvent(QCloseEvent* event) {
    if (document_ && !destroying_ && !document_->SaveModified()) {
        event->ignore();
        return;
    }
    event->accept();
    DestroyWindow();
}

} // namespace framework
