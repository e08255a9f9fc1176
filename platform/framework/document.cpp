#include "platform/framework/document.h"

#include "platform/framework/file_name.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/view.h"
#include "platform/framework/win_app.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace framework {

QString UntitledName() {
    return QStringLiteral("Untitled");
}

CDocument::~CDocument() {
    for (CView* view : views_) view->SetDocument(nullptr);
}

bool CDocument::OnNewDocument() {
    DeleteContents();
    // Cleared before SetTitle, which makes the frames update and would otherwise let them see the
    // old path.
    pathName_.clear();
    SetTitle(UntitledName());
    return true;
}

QString OpenFailureReason(const QString& path) {
    const QByteArray name = FileNameBytes(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) return QStringLiteral("The file does not exist.");
    // Opening a pipe or a device for reading could wait for ever.
    if (!S_ISREG(info.st_mode)) return QStringLiteral("It is not a regular file.");
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return QString();
    }
    return QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char('.');
}

bool CDocument::OnOpenDocument(const QString& path) {
    const QString reason = OpenFailureReason(path);
    if (reason.isEmpty()) return true;
    ReportOpenFailure(path, reason);
    return false;
}

void CDocument::ReportOpenFailure(const QString& path, const QString& reason) {
    AfxMessageBox(QStringLiteral("Cannot open %1.\n%2").arg(path, reason));
}

void CDocument::SetPathName(const QString& path, bool addToRecentFiles) {
    // Made absolute so that the recent file entry does not depend on the working directory:
    // "songs/a.mid" under /data becomes "/data/songs/a.mid", titled "a.mid".
    pathName_ = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(pathName_).fileName());
    if (addToRecentFiles && AfxGetApp()) AfxGetApp()->AddToRecentFileList(pathName_);
}

void CDocument::SetTitle(const QString& title) {
    title_ = title;
    for (CView* view : views_) {
        if (CFrameWnd* frame = view->GetParentFrame()) frame->OnUpdateFrameTitle();
    }
}

void CDocument::AddView(CView* view) {
    views_.push_back(view);
}

void CDocument::RemoveView(CView* view) {
    views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

} // namespace framework
