/*
 * Backs the fixture with one window class per test suite: make creates its windows, and their
 * shared procedure appends to the static vector that tests read.
 */
#include "recording_window.h"

using namespace platform;

std::vector<Delivered> RecordingWindowTest::delivered;

LRESULT RecordingWindowTest::Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    delivered.push_back({window, message, wParam, lParam});
    // Recorded first, so the destroying message itself shows up in delivered.
    if (message == kDestroySelf) DestroyWindow(window);
    return LRESULT(wParam) + 1;
}

void RecordingWindowTest::SetUpTestSuite() {
    WNDCLASSA windowClass;
    windowClass.style = CS_GLOBALCLASS;
    windowClass.windowProc = Record;
    windowClass.className = kClass;
    ASSERT_NE(RegisterClassA(&windowClass), 0);
}

void RecordingWindowTest::TearDownTestSuite() {
    EXPECT_TRUE(UnregisterClassA(kClass));
}

void RecordingWindowTest::SetUp() {
    // Pumps before clearing, because leftover messages would otherwise be recorded during the next
    // test.
    PumpMessages();
    delivered.clear();
}

HWND RecordingWindowTest::make(HWND parent) {
    return CreateWindowExA(0, kClass, kClass, WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, nullptr, nullptr);
}
