/*
 * Keeps one document and one frame and reuses them for each file opened. OpenDocumentFile makes
 * whichever is absent, lets the document load, and only then updates the frame. The document is
 * owned here, while the frame is a plain pointer that FrameDestroyed clears when the frame reports
 * its end. The document is dropped at that same moment, so the next open starts with both made
 * anew.
 */
#include "platform/framework/doc_template.h"

#include "platform/framework/document.h"
#include "platform/framework/view.h"

namespace framework {

CSingleDocTemplate::CSingleDocTemplate(UINT resourceId, const QString& docString,
                                       FrameResources resources,
                                       std::function<std::unique_ptr<CDocument>()> newDocument,
                                       std::function<CFrameWnd*()> newFrame,
                                       std::function<CView*()> newView)
    : resourceId_(resourceId), docStrings_(docString.split(QLatin1Char('\n'))),
      resources_(std::move(resources)), newDocument_(std::move(newDocument)),
      newFrame_(std::move(newFrame)), newView_(std::move(newView)) {
    // The title from the document string replaces whatever the caller put in the resources.
    resources_.windowTitle = GetDocString(windowTitle);
}

CSingleDocTemplate::~CSingleDocTemplate() {
    CloseAllDocuments();
}

QString CSingleDocTemplate::GetDocString(DocStringIndex index) const {
    // A string with fewer fields than the enumeration gives empty text for the absent ones.
    return index < docStrings_.size() ? docStrings_.at(index) : QString();
}

QString CSingleDocTemplate::FileDialogFilter() const {
    // Linux names are case-sensitive: both spellings of the extension.
    const QString extension = GetDocString(filterExt);
    // A name of "MIDI Files" with extension ".mid" gives "MIDI Files (*.mid *.MID);;All Files
    // (*)".
    QString filter = GetDocString(filterName);
    if (!extension.isEmpty()) {
        filter += QStringLiteral(" (*%1 *%2)").arg(extension.toLower(), extension.toUpper());
    }
    return filter + QStringLiteral(";;All Files (*)");
}

CFrameWnd* CSingleDocTemplate::CreateNewFrame() {
    CFrameWnd* frame = newFrame_();
    frame_ = frame;
    // Set before LoadFrame, so that a frame destroyed after a failed load also reaches
    // FrameDestroyed and frame_ does not keep pointing at it.
    frame->onDestroy = [this](CFrameWnd*) { FrameDestroyed(); };
    CCreateContext context;
    context.newView = newView_;
    context.currentDocument = document_.get();
    if (!frame->LoadFrame(resources_, &context)) {
        frame->DestroyWindow();
        return nullptr;
    }
    return frame;
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const QString& path, bool makeVisible) {
    const bool documentCreated = !document_;
    if (documentCreated) document_ = newDocument_();
    const bool frameCreated = !frame_;
    if (frameCreated && !CreateNewFrame()) {
        document_.reset();
        return nullptr;
    }
    const bool opened =
        path.isEmpty() ? document_->OnNewDocument() : document_->OnOpenDocument(path);
    if (!opened) {
        // A document that was there keeps what it had.
        if (frameCreated) CloseAllDocuments();
        return nullptr;
    }
    // The path is set only after loading succeeded, so a failed open changes neither the
    // document's name nor the recent file list.
    if (!path.isEmpty()) document_->SetPathName(path);
    frame_->InitialUpdateFrame(document_.get(), makeVisible);
    return document_.get();
}

void CSingleDocTemplate::FrameDestroyed() {
    frame_ = nullptr;
    document_.reset();
}

void CSingleDocTemplate::CloseAllDocuments() {
    if (frame_) {
        // The document is not reset here, because FrameDestroyed does that once the frame is gone.
        frame_->DestroyWindow();
    } else {
        document_.reset();
    }
}

} // namespace framework
