#pragma once

// The single-document template: one frame, one view and one document object,
// reused for every file opened.

#include "platform/framework/frame_wnd.h"

#include <QString>
#include <functional>
#include <memory>

namespace framework {

class CDocument;
class CView;

class CSingleDocTemplate {
public:
    // The fields of the document string, separated by newlines, in order.
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };

    CSingleDocTemplate(UINT resourceId, const QString& docString, FrameResources resources,
                       std::function<std::unique_ptr<CDocument>()> newDocument,
                       std::function<CFrameWnd*()> newFrame, std::function<CView*()> newView);
    ~CSingleDocTemplate();
    CSingleDocTemplate(const CSingleDocTemplate&) = delete;
    CSingleDocTemplate& operator=(const CSingleDocTemplate&) = delete;

    UINT GetResourceId() const { return resourceId_; }
    QString GetDocString(DocStringIndex index) const;
    // The open dialog's filters: the document type's, then all files.
    QString FileDialogFilter() const;

    // Opens the file into the one document (empty path: a new document),
    // making the frame and the view first if there are none yet. Null when
    // it failed: the user has been told, and a frame made for it is gone.
    CDocument* OpenDocumentFile(const QString& path, bool makeVisible = true);
    CDocument* GetDocument() const { return document_.get(); }
    CFrameWnd* GetFrame() const { return frame_; }
    // Takes the frame (view first) and then the document down.
    void CloseAllDocuments();

private:
    CFrameWnd* CreateNewFrame();
    void FrameDestroyed();

    UINT resourceId_;
    QStringList docStrings_;
    FrameResources resources_;
    std::function<std::unique_ptr<CDocument>()> newDocument_;
    std::function<CFrameWnd*()> newFrame_;
    std::function<CView*()> newView_;
    std::unique_ptr<CDocument> document_;
    CFrameWnd* frame_ = nullptr;
};

} // namespace framework
