#pragma once

// Test windows of one class whose procedure records every message it gets.

#include "platform/window/window.h"

#include <gtest/gtest.h>
#include <vector>

struct Delivered {
    platform::HWND window;
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
};

class RecordingWindowTest : public ::testing::Test {
protected:
    static constexpr const char* kClass = "RecordingWindow";
    // The procedure takes this message as an order to destroy its own window.
    static constexpr platform::UINT kDestroySelf = platform::WM_USER + 99;
    // Every message the procedure handled, in order; it returns wParam + 1.
    static std::vector<Delivered> delivered;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    static platform::HWND make(platform::HWND parent = nullptr);

private:
    static platform::LRESULT Record(platform::HWND window, platform::UINT message,
                                    platform::WPARAM wParam, platform::LPARAM lParam);
};
