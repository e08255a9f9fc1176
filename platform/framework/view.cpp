/*
 * Connects a Qt widget to the frame that holds it and the document it shows, offers the document
 * the commands the view leaves unhandled, and lets the form view build its controls during
 * creation and fit the frame around them.
 */
#include "platform/framework/view.h"

#include "platform/framework/document.h"
#include "platform/framework/frame_wnd.h"

#include <algorithm>

namespace framework {

CView::~CView() {
    if (document_) document_->RemoveView(this);
}

bool CView::Create(CFrameWnd* frame, CDocument* document) {
    frame_ = frame;
    setParent(frame);
    if (!window_.Create("CView", platform::WS_CHILD, frame->GetSafeHwnd())) return false;
    // Set only once the window exists, so after a failed window creation the destructor finds no
    // document to leave.
    document_ = document;
    if (document_) document_->AddView(this);
    return OnCreate() != -1;
}

int CView::OnCreate() {
    return 0;
}

bool CView::OnCmdMsg(UINT id, int code, CCmdUI* cmdUI) {
    if (CCmdTarget::OnCmdMsg(id, code, cmdUI)) return true;
    return document_ && document_->OnCmdMsg(id, code, cmdUI);
}

int CFormView::OnCreate() {
    if (CView::OnCreate() == -1) return -1;
    FormEvents events;
    events.notify = [this](int id, int code) { (void)OnCmdMsg(UINT(id), code, nullptr); };
    events.vScroll = [this](unsigned code, int position, QWidget* control) {
        OnVScroll(code, position, control);
    };
    controls_.Build(this, resource_, events);
    return 0;
}

void CFormView::OnVScroll(unsigned, int, QWidget*) {}

void CFormView::ResizeParentToFit(bool shrinkOnly) {
    CFrameWnd* frame = GetParentFrame();
    if (!frame) return;
    frame->RecalcLayout();
    QSize fitted = frame->SizeForView(controls_.Size());
    // Each side is capped on its own: a fit of 400 by 300 in a frame of 380 by 320 becomes 380 by
    // 300.
    if (shrinkOnly) fitted = fitted.boundedTo(frame->size());
    frame->SetFrameSize(fitted);
}

} // namespace framework
