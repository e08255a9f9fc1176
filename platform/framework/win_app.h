#pragma once

// The application object: start-up, the document template, the recent-file
// list, the framework's own commands, and the pump that hands the platform's
// posted window messages to their windows from Qt's event loop.

#include "platform/framework/cmd_target.h"
#include "platform/framework/command_line_info.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/recent_file_list.h"

#include <QString>
#include <memory>

class QSocketNotifier;

namespace framework {

class CDocument;
class CFrameWnd;

// The answers to a question about work that would be lost.
enum class SaveAnswer { Save, Discard, Cancel };

class CWinApp : public CCmdTarget {
public:
    // Needs the QApplication made first; there is one CWinApp at a time.
    CWinApp(QString appName, CCommandLineInfo commandLine);
    ~CWinApp() override;

    // Start-up; false ends the program.
    virtual bool InitInstance() = 0;
    // After the event loop, and after a failed start: closes the document,
    // its view and frame. The process's exit status.
    virtual int ExitInstance();
    // InitInstance, the event loop until the main frame closes, then
    // ExitInstance; the process's exit status.
    int Run();

    CFrameWnd* GetMainWnd() const;
    const QString& GetAppName() const { return appName_; }
    const CCommandLineInfo& GetCommandLine() const { return commandLine_; }
    CSingleDocTemplate* GetDocTemplate() const { return template_.get(); }
    CRecentFileList* GetRecentFileList() const { return recentFiles_.get(); }

    // Already open: that document, not read again.
    CDocument* OpenDocumentFile(const QString& path);
    void AddToRecentFileList(const QString& path);

    // The settings are stored for the current user under key / application.
    void SetRegistryKey(const QString& key);
    void LoadStdProfileSettings(int recentFileCount);
    void AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate);
    bool ProcessShellCommand(const CCommandLineInfo& info);

    // The framework's command handlers.
    void OnFileOpen();
    void OnFileNew();
    void OnAppExit();
    void OnOpenRecentFile(UINT id);
    void OnUpdateRecentFileMenu(CCmdUI* cmdUI);

    // Brings the items of the frame up to date after a command and after the
    // posted messages that may have changed what they show.
    virtual void OnIdle();
    // Shows a message to the user; tests answer it themselves.
    virtual void DoMessageBox(const QString& text);
    // Asks whether to save what would be lost, to let it go, or to do
    // nothing; Escape and closing the box cancel.
    virtual SaveAnswer DoSaveQuestion(const QString& text);
    // The open dialog; an empty result when the user cancelled.
    virtual QString DoPromptFileName(const QString& filter);
    // The save dialog, starting at `suggested`; a name typed without an
    // extension gets `extension`. An empty result when the user cancelled.
    virtual QString DoPromptSaveFileName(const QString& title, const QString& filter,
                                         const QString& suggested, const QString& extension);
    // Delivers every posted window message, then OnIdle.
    void PumpPostedMessages();

private:
    QString appName_;
    CCommandLineInfo commandLine_;
    std::unique_ptr<CSingleDocTemplate> template_;
    std::unique_ptr<CRecentFileList> recentFiles_;
    QSocketNotifier* messageNotifier_ = nullptr;
};

[[nodiscard]] CWinApp* AfxGetApp();
void AfxMessageBox(const QString& text);

} // namespace framework
