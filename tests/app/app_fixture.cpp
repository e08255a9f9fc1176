/*
 * Starts, drives and stops the application for the window's tests, and picks notes out of what the
 * virtual devices received. SetUp empties the settings and enables the manual timer, so song time
 * moves when a test calls Step. AddDevices, then Launch, then Command or Press is the usual order;
 * the accessors for frame, view and document reach through app_, which is set from Launch to Quit.
 * Launch, Quit, Command and Step each end in Settle, so a test reads its results after the posted
 * work is done.
 */
#include "app_fixture.h"

#include "app/resources.h"
#include "platform/framework/framework_ids.h"
#include "platform/framework/status_bar.h"
#include "platform/timer/manual_timer.h"
#include "platform/window/window.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <poll.h>

using namespace platform;

QString DemoSong() {
    return QStringLiteral(VARNEL_SOURCE_DIR "/examples/demo.mid");
}

void AppTest::SetUp() {
    // As the application names them: settings a test saves before Launch
    // are the ones it reads.
    QCoreApplication::setOrganizationName(kRegistryKey);
    QCoreApplication::setApplicationName(kAppTitle);
    // Both stores are emptied, so nothing an earlier test saved under either key reaches this
    // one's Launch.
    QSettings(kRegistryKey, kAppTitle).clear();
    QSettings(kOldRegistryKey, kAppTitle).clear();
    virtual_midi::removeAll();
    manual_timer::enable(true);
}

void AppTest::TearDown() {
    // The application closes while its virtual devices still exist; the last Settle then drains
    // what their removal may have posted.
    Quit();
    virtual_midi::removeAll();
    Settle();
}

void AppTest::AddDevices(const std::vector<std::string>& outputs,
                         const std::vector<std::string>& inputs) {
    for (const std::string& name : outputs) outputs_.push_back(virtual_midi::createOutput(name));
    for (const std::string& name : inputs) inputs_.push_back(virtual_midi::createInput(name));
}

bool AppTest::Launch(const QString& file, const StartSettings& settings) {
    framework::CCommandLineInfo commandLine;
    if (!file.isEmpty()) {
        commandLine.m_nShellCommand = framework::CCommandLineInfo::FileOpen;
        commandLine.m_strFileName = file;
    }
    app_ = std::make_unique<TestApp>(commandLine, settings);
    // A false result still leaves app_ set, so a test can read the messages of a failed start and
    // Quit still cleans up.
    const bool started = app_->InitInstance();
    Settle();
    return started;
}

void AppTest::Quit() {
    if (!app_) return;
    if (CMainFrame* frame = Frame()) frame->close();
    // With app_ reset first, the Settle below drains messages without calling OnIdle.
    app_.reset();
    Settle();
}

CMainFrame* AppTest::Frame() const {
    return app_ ? static_cast<CMainFrame*>(app_->GetMainWnd()) : nullptr;
}

CTavloView* AppTest::View() const {
    return app_ ? app_->GetView() : nullptr;
}

CTavloDoc* AppTest::Doc() const {
    return View() ? View()->GetDocument() : nullptr;
}

void AppTest::Command(framework::UINT id) {
    Frame()->SendCommand(id);
    Settle();
}

bool AppTest::IsEnabled(framework::UINT id) {
    framework::CCmdUI state(id);
    (void)Frame()->OnCmdMsg(id, framework::CN_UPDATE_COMMAND_UI, &state);
    return state.enabled;
}

QStringList AppTest::MenuBarTexts() const {
    QStringList texts;
    for (QAction* item : Frame()->menuBar()->actions()) texts << item->text();
    return texts;
}

framework::CMenu AppTest::Popup(const QString& text) const {
    for (QAction* item : Frame()->menuBar()->actions()) {
        // The text must match with its ampersand, as in "&Output Device"; without a match the
        // caller gets a default-constructed menu.
        if (item->text() == text) return framework::CMenu(item->menu());
    }
    return framework::CMenu();
}

QStringList AppTest::ItemTexts(const QString& popup) const {
    framework::CMenu menu = Popup(popup);
    QStringList texts;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) texts << menu.GetMenuString(i);
    return texts;
}

QString AppTest::KeysLine() const {
    return Frame()->GetMessageBar()->GetPaneText(CMainFrame::kKeysPane).replace(QChar::Nbsp, ' ');
}

void AppTest::Settle() {
    // Handling a message can give the devices new work, and their callbacks can post again, so
    // both are repeated until a pump handles nothing. OnIdle follows once, when the state is
    // final.
    do {
        virtual_midi::waitIdle();
    } while (PumpMessages() != 0);
    if (app_) app_->OnIdle();
}

void AppTest::SettleThroughEventLoop() {
    const auto messagesWaiting = [] {
        pollfd waiting{MessageEventFd(), POLLIN, 0};
        // A timeout of 0 makes this a look without waiting.
        return ::poll(&waiting, 1, 0) == 1;
    };
    do {
        virtual_midi::waitIdle();
        QCoreApplication::processEvents();
    } while (messagesWaiting());
}

void AppTest::Step(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        (void)manual_timer::fireAll();
        // Each period's messages are handled before the next one fires, so Step(3) is three
        // separate periods and not one burst.
        Settle();
    }
}

bool AppTest::Activate(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

namespace {

void SendKey(bool press, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    // Qt::Key_H is 0x48 and gives "h", with Shift held too; keys from 0x80 up, such as
    // Qt::Key_Shift, carry no text.
    const QString text = key < 0x80 ? QString(QChar(key)).toLower() : QString();
    QTest::simulateEvent(QApplication::focusWidget(), press, key, modifiers, text, autoRepeat);
}

} // namespace

void AppTest::Press(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    SendKey(true, key, modifiers, autoRepeat);
}

void AppTest::Release(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    SendKey(false, key, modifiers, autoRepeat);
}

bool AppTest::PlayToEnd(unsigned limit) {
    // A player that is already stopped takes no step and gives true.
    for (unsigned i = 0; i < limit && Player().IsStarted(); ++i) Step();
    return !Player().IsStarted();
}

std::vector<NoteOn> NoteOns(const std::vector<virtual_midi::ReceivedMessage>& received) {
    std::vector<NoteOn> notes;
    for (const auto& message : received) {
        const uint32_t m = message.shortMessage;
        // The status is in the low byte, then note, then velocity: 0x5A4090 is status 0x90, note
        // 64, velocity 90. 0x004090 is skipped, since velocity 0 means note-off in MIDI.
        if (message.isLong || (m & 0xF0) != 0x90 || (m >> 16 & 0x7F) == 0) continue;
        notes.push_back({uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16)});
    }
    return notes;
}

std::vector<NoteOn> HandNoteOns(const std::vector<virtual_midi::ReceivedMessage>& received) {
    std::vector<NoteOn> hands;
    for (const NoteOn& note : NoteOns(received)) {
        // The whole status byte is compared, channel included, so a note-on of 0x92 is left out.
        if (note.status == kRightHand || note.status == kLeftHand) hands.push_back(note);
    }
    return hands;
}

bool Contains(const std::vector<virtual_midi::ReceivedMessage>& received, uint32_t shortMessage) {
    for (const auto& message : received) {
        // All 32 bits must match, so a note-on with another velocity does not count.
        if (!message.isLong && message.shortMessage == shortMessage) return true;
    }
    return false;
}
