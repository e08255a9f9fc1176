#pragma once

// The main frame: a window the performer may size, no smaller than the form,
// that owns the program's one clock, opened before the view exists, and
// reads the computer keys played in it. It keeps its size for the next run.

#include "app/computer_keys.h"
#include "midi/sync/frame_sync.h"
#include "platform/framework/frame_wnd.h"
#include "platform/framework/status_bar.h"

class CMainFrame : public framework::CFrameWnd {
public:
    static constexpr uint16_t kClockMode = 0; // internal
    static constexpr uint16_t kClockPeriodMs = 10;
    // The status line's panes under the player's messages: where a playing
    // song is and what it waits for, then the computer keys.
    static constexpr int kPlayingPane = 1;
    static constexpr int kKeysPane = 2;

    explicit CMainFrame(uint16_t clockPeriodMs = kClockPeriodMs)
        : clockPeriodMs_(clockPeriodMs), computerKeys_(this) {}

    bool PreCreateWindow(framework::CREATESTRUCT& cs) override;
    int OnCreate(framework::CCreateContext* context) override;

    CFrameSync& GetClock() { return clock_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    uint16_t clockPeriodMs_;
    CFrameSync clock_;
    framework::CStatusBar statusLine_;
    CComputerKeys computerKeys_;
};
