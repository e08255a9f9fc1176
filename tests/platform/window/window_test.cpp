/*
 * Tests window classes, handles, parentage, user data and the window limit through the plain
 * window functions. Windows come mostly from the fixture's make, and delivered shows whether a
 * call reached their procedure. Tests destroy the windows they create, since classes in use cannot
 * be removed.
 */
#include "recording_window.h"

#include <gtest/gtest.h>
#include <vector>

using namespace platform;

namespace {

class WindowTest : public RecordingWindowTest {};

TEST_F(WindowTest, ClassesAreRegisteredOnceAndRefuseRemovalWhileInUse) {
    WNDCLASSA again;
    again.windowProc = DefWindowProcA;
    again.className = kClass;
    // The suite's set-up has already registered kClass, so a second registration under that name
    // returns 0.
    EXPECT_EQ(RegisterClassA(&again), 0);
    EXPECT_EQ(
        CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
        nullptr);

    WNDCLASSA passing;
    passing.windowProc = DefWindowProcA;
    passing.className = "PassingClass";
    ASSERT_NE(RegisterClassA(&passing), 0);
    HWND window =
        CreateWindowExA(0, "PassingClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Refused while a window of the class exists. Once it is destroyed the removal succeeds, and a
    // second removal finds nothing.
    EXPECT_FALSE(UnregisterClassA("PassingClass"));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassA("PassingClass"));
    EXPECT_FALSE(UnregisterClassA("PassingClass"));
}

TEST_F(WindowTest, SendCallsTheProcedureAtOnceAndReturnsItsResult) {
    HWND window = make();
    ASSERT_TRUE(IsWindow(window));
    // The procedure answers wParam + 1, so 41 gives 42, without any pump in between.
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 41, -7), 42);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].window, window);
    EXPECT_EQ(delivered[0].message, WM_USER + 1);
    EXPECT_EQ(delivered[0].lParam, -7);
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowTest, StaleHandlesAreRefusedEvenWhenTheSlotIsReused) {
    HWND first = make();
    int data = 0;
    SetWindowUserData(first, &data);
    ASSERT_TRUE(DestroyWindow(first));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(DestroyWindow(first));
    EXPECT_FALSE(PostMessageA(first, WM_USER, 0, 0));
    // A stale handle gets 0, while the procedure would have answered wParam + 1 = 1.
    EXPECT_EQ(SendMessageA(first, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetWindowUserData(first), nullptr);
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(uintptr_t(0xdeadbeef))));

    // Every later window gets a handle of its own, and starts without user data.
    std::vector<HWND> later;
    // Creating and destroying in turn gives slots many chances to be reused, and first must not
    // come back in any of the 2000 rounds.
    for (int i = 0; i < 2000; ++i) {
        HWND window = make();
        ASSERT_NE(window, first);
        EXPECT_EQ(GetWindowUserData(window), nullptr);
        ASSERT_TRUE(DestroyWindow(window));
    }
    // Besides the refused calls, this shows that creating and destroying windows records nothing.
    EXPECT_TRUE(delivered.empty());
}

TEST_F(WindowTest, DestroyingAWindowDestroysItsChildrenButNotItsParent) {
    HWND top = make();
    HWND middle = make(top);
    HWND leaf = make(middle);
    HWND sibling = make(top);
    ASSERT_NE(leaf, nullptr);
    // A parent handle that names no window fails the create instead of giving a window without a
    // parent.
    EXPECT_EQ(make(reinterpret_cast<HWND>(uintptr_t(0xdeadbeef))), nullptr);

    // Takes middle and its child leaf; top above it and sibling beside it stay until top goes.
    ASSERT_TRUE(DestroyWindow(middle));
    EXPECT_FALSE(IsWindow(middle));
    EXPECT_FALSE(IsWindow(leaf));
    EXPECT_TRUE(IsWindow(top));
    EXPECT_TRUE(IsWindow(sibling));

    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(sibling));
}

TEST_F(WindowTest, UserDataBelongsToOneWindow) {
    HWND a = make();
    HWND b = make();
    int valueA = 0, valueB = 0;
    SetWindowUserData(a, &valueA);
    SetWindowUserData(b, &valueB);
    EXPECT_EQ(GetWindowUserData(a), &valueA);
    EXPECT_EQ(GetWindowUserData(b), &valueB);
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(WindowTest, TheWindowLimitFailsTheCreateAndFreesOnDestroy) {
    std::vector<HWND> windows;
    // make returns null at the limit, which ends the loop with every window still alive.
    for (HWND window = make(); window; window = make()) windows.push_back(window);
    EXPECT_GE(windows.size(), 1000u);
    ASSERT_TRUE(DestroyWindow(windows.back()));
    // The entry is replaced, so the clean-up below destroys the new window and not the stale
    // handle.
    windows.back() = make();
    EXPECT_NE(windows.back(), nullptr);
    for (HWND window : windows) DestroyWindow(window);
}

} // namespace
