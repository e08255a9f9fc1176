/*
 * Checks a window framework in the style of MFC that runs on Qt. Command tests build a frame with
 * a menu, a view and a document, send commands and compare the order in which handlers wrote to a
 * shared list. Others cover menu states, messages posted from another thread, dialog units and the
 * spin control with its buddy field. The file has its own main because widgets need a QApplication
 * before they are made.
 */
#include "platform/framework/dialog_units.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/menu.h"
#include "platform/framework/spin_button_ctrl.h"
#include "platform/framework/view.h"
#include "platform/framework/win_app.h"
#include "platform/window/wnd.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace framework;

namespace {

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp(QStringLiteral("FrameworkTest"), {}) {}
    bool InitInstance() override { return true; }
};

constexpr UINT kViewCommand = 100;
constexpr UINT kDocumentCommand = 101;
constexpr UINT kUnhandled = 102;
constexpr UINT kDisabled = 103;

// Shared by the handlers of the view and the document, so its order is the order of routing. SetUp
// clears it, or one test's entries would leak into the next.
std::vector<std::string> calls;

class TestDocument : public CDocument {
public:
    TestDocument() {
        // The view maps this command too. This entry must never show up, since a command the view
        // has handled goes no further.
        MapCommand(kViewCommand, [] { calls.push_back("document takes the view's"); });
        MapCommand(kDocumentCommand, [] { calls.push_back("document"); });
    }
};

class TestView : public CView {
public:
    TestView() {
        MapCommand(kViewCommand, [] { calls.push_back("view"); });
        MapCommand(kDisabled, [] { calls.push_back("disabled ran"); });
        // Only the update handler makes this command unavailable; its command handler above
        // exists, so automatic disabling would leave it enabled.
        MapUpdateCommandUI(kDisabled, [](CCmdUI* cmdUI) { cmdUI->Enable(false); });
    }
    bool OnCmdMsg(UINT id, int code, CCmdUI* cmdUI) override {
        // Logs real commands only. Update queries and handler probes take the same way through
        // OnCmdMsg and have to leave the list empty.
        if (code == CN_COMMAND) calls.push_back("hook " + std::to_string(id));
        return CView::OnCmdMsg(id, code, cmdUI);
    }
};

// A loaded frame with one popup. The document is a member, so it is still alive while the
// destructor takes the frame and its view down.
struct Frame {
    Frame() {
        FrameResources resources;
        resources.windowTitle = QStringLiteral("Test");
        MenuItemTemplate popup{QStringLiteral("&Commands"), 0, MF_POPUP, {}};
        popup.popup = {{QStringLiteral("View"), kViewCommand, MF_STRING, {}},
                       {QStringLiteral("Unhandled"), kUnhandled, MF_STRING, {}},
                       {QStringLiteral("Disabled"), kDisabled, MF_STRING, {}}};
        resources.menu = {popup};
        CCreateContext context;
        context.newView = [] { return new TestView; };
        context.currentDocument = &document;
        frame = new CFrameWnd;
        EXPECT_TRUE(frame->LoadFrame(resources, &context));
    }
    ~Frame() {
        frame->DestroyWindow();
        // Qt carries out deferred deletions when their events are delivered, and no event loop
        // runs here, so they are sent by hand before the document goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Finds the popup by place, so it is the Commands menu only while nothing has been inserted
    // before it.
    QMenu* Commands() const { return frame->menuBar()->actions().at(0)->menu(); }

    TestDocument document;
    CFrameWnd* frame;
};

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    TestApp app;
};

TEST_F(FrameworkTest, ACommandMeetsTheViewsHookThenTheViewThenTheDocument) {
    Frame f;
    f.frame->SendCommand(kViewCommand);
    f.frame->SendCommand(kDocumentCommand);
    // Adds nothing to the list, not even a hook entry: a disabled command is stopped before it is
    // routed as a command.
    f.frame->SendCommand(kDisabled);
    EXPECT_EQ(calls, (std::vector<std::string>{"hook 100", "view", "hook 101", "document"}));
}

TEST_F(FrameworkTest, EnablingQueriesAndProbesRunNoCommand) {
    Frame f;
    CCmdUI state(kViewCommand);
    // False because no update handler is mapped for this command; having a command handler does
    // not answer the query.
    EXPECT_FALSE(f.frame->OnCmdMsg(kViewCommand, CN_UPDATE_COMMAND_UI, &state));
    // A probe reports whether a handler exists without running it.
    EXPECT_TRUE(f.frame->OnCmdMsg(kViewCommand, CN_HANDLER_PROBE, nullptr));
    EXPECT_FALSE(f.frame->OnCmdMsg(kUnhandled, CN_HANDLER_PROBE, nullptr));
    EXPECT_TRUE(calls.empty());
}

TEST_F(FrameworkTest, AutomaticDisablingGreysItemsWithoutHandlersUnlessSwitchedOff) {
    Frame f;
    CMenu commands(f.Commands());
    // Afterwards one item is grey for want of a handler and another because its update handler
    // said so; a state of 0 means enabled and unchecked.
    f.frame->UpdateCommandUI();
    EXPECT_EQ(commands.GetMenuState(kViewCommand), 0u);
    EXPECT_EQ(commands.GetMenuState(kUnhandled), MF_GRAYED);
    EXPECT_EQ(commands.GetMenuState(kDisabled), MF_GRAYED);
    f.frame->SetAutoMenuEnable(false);
    (void)commands.EnableMenuItem(kUnhandled, true);
    // Stands in for the user opening the popup, which updates its items again. The item enabled by
    // hand now stays so, while the update handler still greys its own.
    emit f.Commands()->aboutToShow();
    EXPECT_EQ(commands.GetMenuState(kUnhandled), 0u);
    EXPECT_EQ(commands.GetMenuState(kDisabled), MF_GRAYED);
}

TEST_F(FrameworkTest, PopupsGoInByPositionAndTheirItemsReachTheFrame) {
    Frame f;
    CMenu bar = f.frame->GetMenu();
    CMenu popup;
    ASSERT_TRUE(popup.CreatePopupMenu());
    ASSERT_TRUE(bar.InsertMenu(0, MF_BYPOSITION | MF_POPUP, popup, QStringLiteral("&First")));
    // Added after the popup went into the bar, so items that come later must reach the frame as
    // well.
    ASSERT_TRUE(popup.AppendMenu(MF_STRING, kViewCommand, QStringLiteral("Again")));
    EXPECT_EQ(bar.GetMenuItemCount(), 2);
    EXPECT_EQ(bar.GetMenuString(0), QStringLiteral("&First"));
    EXPECT_EQ(bar.GetSubMenu(0), popup);
    // A popup has no command id of its own, so the lookup finds none.
    EXPECT_EQ(bar.GetMenuItemID(0), kNoSuchItem);

    // Returns the state before the change, hence unchecked here; the next line reads the new one.
    EXPECT_EQ(popup.CheckMenuItem(kViewCommand, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(popup.GetMenuState(kViewCommand), MF_CHECKED);
    // Triggering leaves the check mark to the menu's owner.
    popup.GetSafeHmenu()->actions().at(0)->trigger();
    // Qt flips a checkable action when it is triggered, so the mark would be gone if that flip
    // were left to stand.
    EXPECT_EQ(popup.GetMenuState(kViewCommand), MF_CHECKED);
    EXPECT_EQ(calls, (std::vector<std::string>{"hook 100", "view"}));
    EXPECT_EQ(popup.CheckMenuItem(999, MF_CHECKED), kNoSuchItem);
}

TEST_F(FrameworkTest, PostedMessagesArriveThroughTheEventLoop) {
    class Receiver : public platform::CWnd {
    public:
        std::vector<platform::UINT> got;

    protected:
        platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM,
                                     platform::LPARAM) override {
            got.push_back(message);
            return 0;
        }
    } receiver;
    ASSERT_TRUE(receiver.Create("Receiver", platform::WS_CHILD, nullptr));
    // The handle is taken on this thread and copied into the lambda, so the poster never touches
    // the window object itself.
    std::thread poster([window = receiver.GetSafeHwnd()] {
        for (platform::UINT i = 0; i < 3; ++i) {
            (void)platform::PostMessageA(window, platform::WM_USER + i, 0, 0);
        }
    });
    // Joining first means that all three messages are posted before the loop runs: they have to be
    // kept and then arrive in order.
    poster.join();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (receiver.got.size() == 3) loop.quit();
    });
    check.start(1);
    // Ends the loop after five seconds if messages are missing, so the comparison fails instead of
    // the test hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(receiver.got, (std::vector<platform::UINT>{platform::WM_USER, platform::WM_USER + 1,
                                                         platform::WM_USER + 2}));
}

TEST_F(FrameworkTest, DialogUnitsComeFromTheFontsMetrics) {
    const QFont font = FormFont(8);
    EXPECT_EQ(font.pointSize(), 8);
    const QFontMetrics metrics(font);
    const DialogUnits units(font);
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded to the nearest pixel: 390 gives (15 + 1) / 2 =
    // 8 for an average of 7.5.
    EXPECT_EQ(units.BaseX(), (alphabet / 26 + 1) / 2);
    EXPECT_EQ(units.BaseY(), metrics.height());
    // Four horizontal units make one base width and eight vertical units one base height.
    EXPECT_EQ(units.X(4), units.BaseX());
    EXPECT_EQ(units.Y(8), units.BaseY());
    EXPECT_EQ(units.Rect(4, 8, 8, 16),
              QRect(units.BaseX(), units.BaseY(), 2 * units.BaseX(), 2 * units.BaseY()));
}

TEST_F(FrameworkTest, TheSpinStartsFromTheBuddysNumberAndStaysInItsRange) {
    // Declared before its children so that it is destroyed after them; a parent going first would
    // delete objects that live on the stack.
    QWidget form;
    QLineEdit buddy(&form);
    CSpinButtonCtrl spin(UDS_SETBUDDYINT | UDS_ARROWKEYS, &form);
    std::vector<int> reported;
    spin.onScroll = [&](unsigned, int position) { reported.push_back(position); };
    spin.SetRange(0, 100);
    spin.SetBuddy(&buddy);
    // Returns the previous position, 0, and holds 250 to the top of the range. Setting a position
    // in code updates the buddy but reports nothing.
    EXPECT_EQ(spin.SetPos(250), 0);
    EXPECT_EQ(spin.GetPos(), 100);
    EXPECT_EQ(buddy.text(), QStringLiteral("100"));
    EXPECT_TRUE(reported.empty());

    buddy.setText(QStringLiteral("40"));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    // The key goes to the buddy, not to the spin. The step starts from the typed 40, not from the
    // 100 the spin last held, and this time it is reported.
    QApplication::sendEvent(&buddy, &up);
    EXPECT_EQ(spin.GetPos(), 41);
    EXPECT_EQ(reported, std::vector<int>{41});
    (void)spin.SetPos(0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&buddy, &down);
    EXPECT_EQ(reported.size(), 1u); // no move below the range, no notice
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform when constructed; offscreen lets
    // the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
