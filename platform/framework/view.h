#pragma once

// A view of the document inside the frame, and the form view whose controls
// come from a dialog resource and are reached by number.

#include "platform/framework/cmd_target.h"
#include "platform/framework/form_controls.h"
#include "platform/window/wnd.h"

#include <QWidget>

namespace framework {

class CDocument;
class CFrameWnd;

class CView : public QWidget, public CCmdTarget {
public:
    CView() = default;
    ~CView() override;

    // Joins the frame and the document, then OnCreate; false when that fails.
    bool Create(CFrameWnd* frame, CDocument* document);
    virtual int OnCreate();
    // After every new or opened document.
    virtual void OnInitialUpdate() {}

    CDocument* GetDocument() const { return document_; }
    void SetDocument(CDocument* document) { document_ = document; }
    CFrameWnd* GetParentFrame() const { return frame_; }
    // The view's own hidden window, the parent of its wrappers' windows.
    platform::HWND GetSafeHwnd() const { return window_.GetSafeHwnd(); }

    // The view's handlers, then the document's.
    bool OnCmdMsg(UINT id, int code, CCmdUI* cmdUI) override;

private:
    CFrameWnd* frame_ = nullptr;
    CDocument* document_ = nullptr;
    platform::CWnd window_;
};

class CFormView : public CView {
public:
    explicit CFormView(const DialogTemplate& resource) : resource_(resource) {}

    // Makes the form's controls.
    int OnCreate() override;
    QWidget* GetDlgItem(int id) const { return controls_.Item(id); }
    template <typename Control> Control* GetDlgItemAs(int id) const {
        return qobject_cast<Control*>(GetDlgItem(id));
    }
    // A numbered text of the form, refitted to its new words.
    bool SetDlgItemText(int id, const QString& text) { return controls_.SetText(id, text); }
    // Sizes the frame so that the form just fits; with shrinkOnly the frame
    // never grows.
    void ResizeParentToFit(bool shrinkOnly = true);
    QSize sizeHint() const override { return controls_.Size(); }

protected:
    // A scroll notification of a control (an up-down control's move).
    virtual void OnVScroll(unsigned code, int position, QWidget* control);

private:
    const DialogTemplate& resource_;
    FormControls controls_;
};

} // namespace framework
