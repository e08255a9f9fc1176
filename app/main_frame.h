#pragma once

// The main frame: a small window of fixed size that owns the program's one
// clock, opened before the view exists.

#include "midi/sync/frame_sync.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/status_bar.h"

class CMainFrame : public framework::CFrameWnd {
public:
    static constexpr uint16_t kClockMode = 0; // internal
    static constexpr uint16_t kClockPeriodMs = 10;

    CMainFrame() = default;

    bool PreCreateWindow(framework::CREATESTRUCT& cs) override;
    int OnCreate(framework::CCreateContext* context) override;

    CFrameSync& GetClock() { return clock_; }

private:
    CFrameSync clock_;
    framework::CStatusBar statusLine_;
};
