/*
 * Tests CWnd as the object side of a window: Create ties an object to a handle, messages for that
 * handle arrive in its virtual WindowProc, and either side may go first. The recording subclass
 * notes each message number before answering, so the tests can tell delivered messages from
 * dropped ones.
 */
#include "platform/window/wnd.h"

#include <gtest/gtest.h>
#include <vector>

using namespace platform;

namespace {

class RecordingWnd : public CWnd {
public:
    std::vector<UINT> messages;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back(message);
        // WM_USER gets an answer of its own, so 21 sent gives 42; the rest goes on to the base
        // class.
        return message == WM_USER ? LRESULT(wParam) * 2 : CWnd::WindowProc(message, wParam, lParam);
    }
};

class WndTest : public ::testing::Test {
protected:
    void SetUp() override { PumpMessages(); }
};

TEST_F(WndTest, SentAndPostedMessagesReachTheObject) {
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.Create("RecordingWnd", WS_CHILD, nullptr));
    HWND window = wnd.GetSafeHwnd();
    ASSERT_TRUE(IsWindow(window));

    EXPECT_EQ(SendMessageA(window, WM_USER, 21, 0), 42);
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 21, 0), 0);
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 0, 0));
    EXPECT_EQ(PumpMessages(), 1u);
    // The list is exact, so creating the window must not bring any message to WindowProc.
    EXPECT_EQ(wnd.messages, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_USER + 2}));
}

TEST_F(WndTest, CreateRefusesASecondWindowAndMayFollowADestroy) {
    RecordingWnd wnd;
    ASSERT_TRUE(wnd.Create("RecordingWnd", WS_CHILD, nullptr));
    HWND first = wnd.GetSafeHwnd();
    EXPECT_FALSE(wnd.Create("RecordingWnd", WS_CHILD, nullptr));
    // The refused Create must leave the object tied to its first window.
    EXPECT_EQ(wnd.GetSafeHwnd(), first);

    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(wnd.GetSafeHwnd(), nullptr);
    EXPECT_FALSE(wnd.DestroyWindow());
    ASSERT_TRUE(wnd.Create("RecordingWnd", WS_CHILD, nullptr));
    // The object can be used again, but the old handle must not come to life with it.
    EXPECT_NE(wnd.GetSafeHwnd(), first);
}

TEST_F(WndTest, MessagesQueuedForAGoneObjectAreDropped) {
    // Kept outside the block, because the handle is checked after the object's destructor has
    // taken the window down.
    HWND window = nullptr;
    {
        RecordingWnd wnd;
        ASSERT_TRUE(wnd.Create("RecordingWnd", WS_CHILD, nullptr));
        window = wnd.GetSafeHwnd();
        ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 0));
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(PumpMessages(), 0u);
}

TEST_F(WndTest, AChildGoesWithItsParentAndItsObjectSurvivesThat) {
    RecordingWnd parent;
    ASSERT_TRUE(parent.Create("Parent", 0, nullptr));
    // Held by pointer so that the test chooses when the object dies: after its window has gone
    // with the parent.
    auto child = std::make_unique<RecordingWnd>();
    ASSERT_TRUE(child->Create("Child", WS_CHILD, parent.GetSafeHwnd(), 7));
    HWND childWindow = child->GetSafeHwnd();
    ASSERT_TRUE(PostMessageA(childWindow, WM_USER, 1, 0));

    ASSERT_TRUE(parent.DestroyWindow());
    EXPECT_FALSE(IsWindow(childWindow));
    EXPECT_EQ(PumpMessages(), 0u);
    EXPECT_TRUE(child->messages.empty());
    EXPECT_FALSE(child->DestroyWindow());
    // The destructor now runs for an object whose window is already gone, and must cope with that.
    child.reset();
}

TEST_F(WndTest, AnUnderlyingParentThatIsGoneFailsTheCreate) {
    RecordingWnd parent;
    ASSERT_TRUE(parent.Create("Parent", 0, nullptr));
    HWND stale = parent.GetSafeHwnd();
    ASSERT_TRUE(parent.DestroyWindow());
    RecordingWnd child;
    // The handle was valid once, so this checks a stale parent and not merely a null one.
    EXPECT_FALSE(child.Create("Child", WS_CHILD, stale));
    EXPECT_EQ(child.GetSafeHwnd(), nullptr);
}

} // namespace
