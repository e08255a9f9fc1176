#pragma once

// The document of a single-document program: one object, reused for every
// file opened, with the views that show it.

#include "platform/framework/cmd_target.h"

#include <QString>
#include <vector>

namespace framework {

class CView;

class CDocument : public CCmdTarget {
public:
    CDocument() = default;
    ~CDocument() override;

    // An empty document named as the framework names one without a file.
    virtual bool OnNewDocument();
    // The framework's opening step: the file must be a regular file that can
    // be opened for reading; otherwise the user is told why and the result is
    // false. Overrides read the file after it.
    virtual bool OnOpenDocument(const QString& path);
    virtual void DeleteContents() {}
    // Before the frame closes: whether what the document holds may go (the
    // user may have been asked); false keeps the frame open.
    virtual bool SaveModified() { return true; }
    // The framework's open failure message, for an override that finds it
    // cannot read the file after all.
    static void ReportOpenFailure(const QString& path, const QString& reason);

    void SetPathName(const QString& path, bool addToRecentFiles = true);
    const QString& GetPathName() const { return pathName_; }
    const QString& GetTitle() const { return title_; }
    void SetTitle(const QString& title);

    CView* GetFirstView() const { return views_.empty() ? nullptr : views_.front(); }
    void AddView(CView* view);
    void RemoveView(CView* view);

private:
    QString pathName_;
    QString title_;
    std::vector<CView*> views_;
};

// The framework's name for a document without a file.
[[nodiscard]] QString UntitledName();
// Why the framework's opening step refuses the path, in a sentence for the
// user; empty when it is a regular file that opens for reading. Needs no
// application object.
[[nodiscard]] QString OpenFailureReason(const QString& path);

} // namespace framework
