#pragma once

// The main frame: a fixed window with the menu bar, the view and an optional
// status line, where every command starts its way along the targets.

#include "platform/framework/cmd_target.h"
#include "platform/framework/framework_ids.h"
#include "platform/framework/menu.h"
#include "platform/window/wnd.h"

#include <QKeySequence>
#include <QMainWindow>
#include <functional>
#include <vector>

namespace framework {

class CDocument;
class CStatusBar;
class CView;

struct CREATESTRUCT {
    int cx = 0;
    int cy = 0;
    uint32_t style = 0;
};

struct Accelerator {
    QKeySequence key;
    UINT id;
};

// What a document template hands the frames it makes.
struct FrameResources {
    std::vector<MenuItemTemplate> menu;
    std::vector<Accelerator> accelerators;
    QString iconPath;
    QString windowTitle;
};

struct CCreateContext {
    std::function<CView*()> newView;
    CDocument* currentDocument = nullptr;
};

class CFrameWnd : public QMainWindow, public CCmdTarget, public MenuCommandSink {
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // PreCreateWindow, the window with its menu and accelerators, OnCreate;
    // false when OnCreate failed.
    bool LoadFrame(const FrameResources& resources, CCreateContext* context);
    virtual bool PreCreateWindow(CREATESTRUCT& cs);
    // Makes the view from the context; -1 when it cannot be made.
    virtual int OnCreate(CCreateContext* context);

    CView* GetActiveView() const { return view_; }
    CMenu GetMenu() const;
    platform::HWND GetSafeHwnd() const { return window_.GetSafeHwnd(); }
    // Items without enabling handlers: disabled when no handler would take
    // them (on), or left as they are and never probed (off).
    void SetAutoMenuEnable(bool on) { autoMenuEnable_ = on; }

    void SetStatusLine(CStatusBar* statusLine) { statusLine_ = statusLine; }
    CStatusBar* GetMessageBar() const { return statusLine_; }
    // The first pane of the status line.
    void SetMessageText(const QString& text);
    QString GetMessageText() const;
    // The status line needs `change` more pixels (or fewer): the view keeps its size.
    void StatusLineResized(int change);

    void RecalcLayout();
    // The frame's size for a view of that size, with menu bar and status line.
    QSize SizeForView(QSize view) const;
    void SetFrameSize(QSize size);
    // Whether the performer may size the frame (a sizing border).
    bool IsSizable() const { return (style_ & WS_THICKFRAME) != 0; }
    void OnUpdateFrameTitle();
    void InitialUpdateFrame(CDocument* document, bool makeVisible);

    // A command given by an item or key: refused while its enabling handler
    // says it is unavailable, then routed.
    void SendCommand(UINT id);
    // Asks every item's enabling handler.
    void UpdateCommandUI();
    // Takes the view down, then the document, then the frame itself (later,
    // from the event loop), asking nothing. Closing the window (Exit, the
    // title bar's button) asks the document first.
    void DestroyWindow();
    std::function<void(CFrameWnd*)> onDestroy;

    // The view, the frame's handlers, then the application's.
    bool OnCmdMsg(UINT id, int code, CCmdUI* cmdUI) override;
    void OnMenuCommand(UINT id) override { SendCommand(id); }
    void OnInitMenuPopup(QMenu* popup) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdatePopup(QMenu* popup);

    uint32_t style_ = 0;
    QString windowTitle_;
    CView* view_ = nullptr;
    CStatusBar* statusLine_ = nullptr;
    CDocument* document_ = nullptr;
    bool autoMenuEnable_ = true;
    bool destroying_ = false;
    platform::CWnd window_;
};

} // namespace framework
