#pragma once

// The whole application on virtual devices, the manual timer and settings in
// a folder of the test's own, driven as a user would: commands, menus, keys.

#include "app/main_frame.h"
#include "app/tavlo_app.h"
#include "app/tavlo_doc.h"
#include "app/tavlo_view.h"
#include "platform/midi/virtual_midi.h"
#include "tests/midi/file/smf_bytes.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Answers the framework's message boxes and file dialogs itself.
class TestApp : public CTavloApp {
public:
    using CTavloApp::CTavloApp;

    void DoMessageBox(const QString& text) override { messages.push_back(text); }
    QString DoPromptFileName(const QString& filter) override {
        promptedFilter = filter;
        return pathToChoose;
    }

    QString DoPromptSaveFileName(const QString&, const QString& filter, const QString& suggested,
                                 const QString&) override {
        promptedFilter = filter;
        suggestedSavePath = suggested;
        return savePathToChoose;
    }

    framework::SaveAnswer DoSaveQuestion(const QString& text) override {
        questions.push_back(text);
        return saveAnswer;
    }

    std::vector<QString> messages;
    // The questions asked, and the answer each gets.
    std::vector<QString> questions;
    framework::SaveAnswer saveAnswer = framework::SaveAnswer::Discard;
    QString promptedFilter;
    QString pathToChoose;
    QString suggestedSavePath;
    QString savePathToChoose;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Devices first, then the program, started as with these arguments.
    void AddDevices(const std::vector<std::string>& outputs,
                    const std::vector<std::string>& inputs);
    [[nodiscard]] bool Launch(const QString& file = {}, const StartSettings& settings = {});
    void Quit();

    TestApp& App() { return *app_; }
    CMainFrame* Frame() const;
    CTavloView* View() const;
    CTavloDoc* Doc() const;
    CPlayer& Player() const { return View()->Player(); }

    // What a menu item or key gives, with the enabling check.
    void Command(framework::UINT id);
    bool IsEnabled(framework::UINT id);
    QStringList MenuBarTexts() const;
    framework::CMenu Popup(const QString& text) const;
    QStringList ItemTexts(const QString& popup) const;
    // The status line's line of computer keys, with plain spaces.
    QString KeysLine() const;
    // The posted messages and the callbacks they cause, until none is left.
    void Settle();
    // The same, with Qt's event loop delivering the posted messages.
    void SettleThroughEventLoop();
    // One timer period of the clock.
    void Step(unsigned count = 1);
    // The window shown and given the keyboard; false when it did not get it.
    [[nodiscard]] static bool Activate(QWidget* window);
    // A key as the window system delivers it: to the widget with the focus.
    static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      bool autoRepeat = false);
    static void Release(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                        bool autoRepeat = false);
    // Steps until the song's end stopped the clock; false after limit steps.
    bool PlayToEnd(unsigned limit = 100000);

    // Device numbers in the order they were added.
    std::vector<uint32_t> outputs_;
    std::vector<uint32_t> inputs_;

private:
    std::unique_ptr<TestApp> app_;
};

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// The demo song of the repository.
[[nodiscard]] QString DemoSong();
[[nodiscard]] inline QString PathOf(const TempFile& file) {
    return QString::fromUtf8(file.path());
}
// Note-ons (status 0x9n, velocity above 0) a device received, as status bytes
// with note and velocity.
struct NoteOn {
    uint8_t status;
    uint8_t note;
    uint8_t velocity;
};
[[nodiscard]] std::vector<NoteOn>
NoteOns(const std::vector<platform::virtual_midi::ReceivedMessage>& received);
// The note-ons of the two hands' channels only.
inline constexpr uint8_t kRightHand = 0x90;
inline constexpr uint8_t kLeftHand = 0x91;
[[nodiscard]] std::vector<NoteOn>
HandNoteOns(const std::vector<platform::virtual_midi::ReceivedMessage>& received);
[[nodiscard]] bool Contains(const std::vector<platform::virtual_midi::ReceivedMessage>& received,
                            uint32_t shortMessage);
