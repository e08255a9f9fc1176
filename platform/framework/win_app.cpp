/*
 * Runs the application from start-up to exit and ties its parts together. The constructor
 * registers the application globally, maps the framework's commands and watches the platform's
 * message descriptor; Run then calls InitInstance, the event loop and ExitInstance in that order.
 * Opening a file, whether from the dialog, the recent list or the command line, goes through
 * OpenDocumentFile, which hands it to the single document template. The frame is reached through
 * that template, so before one is added there is no main window.
 */
#include "platform/framework/win_app.h"

#include "platform/framework/document.h"
#include "platform/framework/framework_ids.h"
#include "platform/window/window.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>

namespace framework {

namespace {

CWinApp* theApp = nullptr;

// Canonical paths resolve symbolic links, so two names of one file match, but Qt gives an empty
// one for a missing file. Unless both exist, the absolute paths are compared instead; otherwise
// two missing files would count as the same.
bool SamePath(const QString& a, const QString& b) {
    const QFileInfo left(a);
    const QFileInfo right(b);
    return left.exists() && right.exists() ? left.canonicalFilePath() == right.canonicalFilePath()
                                           : left.absoluteFilePath() == right.absoluteFilePath();
}

} // namespace

CWinApp* AfxGetApp() {
    return theApp;
}

void AfxMessageBox(const QString& text) {
    if (theApp) theApp->DoMessageBox(text);
}

CWinApp::CWinApp(QString appName, CCommandLineInfo commandLine)
    : appName_(std::move(appName)), commandLine_(std::move(commandLine)) {
    theApp = this;
    QCoreApplication::setApplicationName(appName_);
    // Level-triggered on the platform's eventfd: no timer polls for messages.
    const int fd = platform::MessageEventFd();
    // With a negative descriptor the notifier stays null, which Run takes as a reason not to
    // start.
    if (fd >= 0) {
        messageNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(messageNotifier_, &QSocketNotifier::activated, messageNotifier_,
                         [this] { PumpPostedMessages(); });
    }
    MapCommand(ID_APP_EXIT, [this] { OnAppExit(); });
    // The four recent-file commands share one handler that tells them apart by number. Only the
    // first has an update handler, as it is the placeholder where the whole list is put.
    MapCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE4,
                    [this](UINT id) { OnOpenRecentFile(id); });
    MapUpdateCommandUI(ID_FILE_MRU_FILE1, [this](CCmdUI* cmdUI) { OnUpdateRecentFileMenu(cmdUI); });
}

CWinApp::~CWinApp() {
    // The template goes first, while AfxGetApp still answers, so code that runs during the
    // teardown can reach the application. The global pointer is cleared last, and only if it still
    // refers to this object.
    template_.reset();
    // The frame went by deleteLater; it must not outlive the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete messageNotifier_;
    if (theApp == this) theApp = nullptr;
}

int CWinApp::Run() {
    if (!messageNotifier_) {
        DoMessageBox(QStringLiteral("%1 cannot start: the window messages of its MIDI devices "
                                    "cannot be received.")
                         .arg(appName_));
        return 1;
    }
    const bool started = InitInstance();
    const int status = started ? QApplication::exec() : 1;
    // Runs after a failed start too, so whatever InitInstance had set up is closed. A non-zero
    // status from the loop or the failed start wins over the one ExitInstance returns.
    const int exitStatus = ExitInstance();
    return status != 0 ? status : exitStatus;
}

int CWinApp::ExitInstance() {
    if (template_) template_->CloseAllDocuments();
    // The frame goes by deleteLater, which no event loop runs any more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

CFrameWnd* CWinApp::GetMainWnd() const {
    return template_ ? template_->GetFrame() : nullptr;
}

// Qt derives its default settings location from this name and the application name, so it has to
// be set before settings are read from there.
void CWinApp::SetRegistryKey(const QString& key) {
    QCoreApplication::setOrganizationName(key);
}

void CWinApp::LoadStdProfileSettings(int recentFileCount) {
    recentFiles_ = std::make_unique<CRecentFileList>(recentFileCount);
    recentFiles_->ReadList();
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate) {
    template_ = std::move(docTemplate);
}

// Any command other than FileOpen starts with a new document, which the template makes when given
// an empty path.
bool CWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
    if (info.m_nShellCommand == CCommandLineInfo::FileOpen) {
        return OpenDocumentFile(info.m_strFileName) != nullptr;
    }
    return template_ && template_->OpenDocumentFile(QString()) != nullptr;
}

CDocument* CWinApp::OpenDocumentFile(const QString& path) {
    if (!template_) return nullptr;
    CDocument* current = template_->GetDocument();
    // A document that was never saved has no path and so never matches; without that check it
    // could be compared as if it were a file.
    if (current && !current->GetPathName().isEmpty() && SamePath(current->GetPathName(), path)) {
        if (CFrameWnd* frame = template_->GetFrame()) frame->activateWindow();
        return current;
    }
    return template_->OpenDocumentFile(path);
}

void CWinApp::AddToRecentFileList(const QString& path) {
    if (recentFiles_) recentFiles_->Add(path);
}

void CWinApp::OnFileOpen() {
    if (!template_) return;
    const QString path = DoPromptFileName(template_->FileDialogFilter());
    if (!path.isEmpty()) (void)OpenDocumentFile(path);
}

void CWinApp::OnFileNew() {
    if (template_) (void)template_->OpenDocumentFile(QString());
}

void CWinApp::OnAppExit() {
    if (CFrameWnd* frame = GetMainWnd()) frame->close();
}

void CWinApp::OnOpenRecentFile(UINT id) {
    if (!recentFiles_) return;
    // The commands are consecutive, so the offset is the list index: 57618 - 57616 = 2, the third
    // entry. A command beyond the entries now in the list is ignored.
    const int index = int(id - ID_FILE_MRU_FILE1);
    if (index >= recentFiles_->GetCount()) return;
    // The entry goes when its file can no longer be opened.
    if (!OpenDocumentFile((*recentFiles_)[index])) recentFiles_->Remove(index);
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* cmdUI) {
    if (recentFiles_) recentFiles_->UpdateMenu(cmdUI);
}

void CWinApp::OnIdle() {
    if (CFrameWnd* frame = GetMainWnd()) frame->UpdateCommandUI();
}

void CWinApp::DoMessageBox(const QString& text) {
    QMessageBox::warning(GetMainWnd(), appName_, text);
}

SaveAnswer CWinApp::DoSaveQuestion(const QString& text) {
    QMessageBox question(QMessageBox::Question, appName_, text, QMessageBox::NoButton,
                         GetMainWnd());
    // Each answer by its letter, as menu items are.
    QPushButton* save = question.addButton(QStringLiteral("&Save"), QMessageBox::AcceptRole);
    QPushButton* discard =
        question.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    question.setDefaultButton(save);
    question.setEscapeButton(cancel);
    (void)question.exec();
    // Whatever is not clearly Save or Discard counts as Cancel, so dismissing the box never throws
    // work away.
    if (question.clickedButton() == save) return SaveAnswer::Save;
    if (question.clickedButton() == discard) return SaveAnswer::Discard;
    return SaveAnswer::Cancel;
}

QString CWinApp::DoPromptFileName(const QString& filter) {
    return QFileDialog::getOpenFileName(GetMainWnd(), QStringLiteral("Open"), QString(), filter);
}

QString CWinApp::DoPromptSaveFileName(const QString& title, const QString& filter,
                                      const QString& suggested, const QString& extension) {
    QFileDialog dialog(GetMainWnd(), title, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Applied only to a name without an extension: with "mid", "song" comes back as "song.mid".
    dialog.setDefaultSuffix(extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

void CWinApp::PumpPostedMessages() {
    (void)platform::PumpMessages();
    // Handlers of the delivered messages may have changed what the frame's items show, so the
    // refresh comes after them.
    OnIdle();
}

} // namespace framework
