/*
 * Owns one clock handle, forwards transport, tempo and resolution calls to it, and turns two
 * window messages into virtual hooks. Create comes before Open, because the clock is given this
 * window's handle when it is made. While no clock is open, the getters return 0 and the setters do
 * nothing, returning false where they have a result.
 */
#include "midi/sync/sync_wnd.h"

#include "midi/messages.h"
#include "midi/sync/sync_clock.h"

using namespace platform;

// Stop has to come first: Close clears open_, after which Stop would return without stopping
// anything.
CSyncWnd::~CSyncWnd() {
    Stop();
    Close();
}

bool CSyncWnd::Create(HWND parent) {
    parent_ = parent;
    return CWnd::Create(kWindowName, WS_CHILD, parent);
}

bool CSyncWnd::Open(uint16_t mode, uint16_t period) {
    // A second Open succeeds but keeps the existing clock, so a different mode or period takes
    // effect only after Close.
    if (open_) return true;
    const MidiHandle clock = SyncCreate(0, GetSafeHwnd(), mode, period);
    if (MidiHandleIsError(clock)) return false;
    clock_ = clock;
    open_ = true;
    return true;
}

void CSyncWnd::Close() {
    if (open_) (void)SyncDestroy(clock_);
    started_ = false;
    open_ = false;
    clock_ = 0;
}

void CSyncWnd::Start(const std::function<void()>& prime) {
    if (!open_) return;
    SyncRewind(clock_);
    SyncArm(clock_);
    if (prime) prime();
    SyncRun(clock_);
    started_ = true;
}

void CSyncWnd::Stop() {
    if (!open_) return;
    SyncStop(clock_);
    started_ = false;
}

uint32_t CSyncWnd::GetTempo() const {
    return open_ ? SyncGetTempo(clock_) : 0;
}

bool CSyncWnd::SetTempo(uint32_t microsecondsPerQuarter) {
    return open_ && SyncSetTempo(clock_, microsecondsPerQuarter) == kMidiOk;
}

uint16_t CSyncWnd::GetTempoPercent() const {
    return open_ ? SyncGetTempoPercent(clock_) : 0;
}

bool CSyncWnd::SetTempoPercent(uint16_t percent) {
    return open_ && SyncSetTempoPercent(clock_, percent) == kMidiOk;
}

uint16_t CSyncWnd::GetResolution() const {
    return open_ ? SyncGetResolution(clock_) : 0;
}

void CSyncWnd::SetResolution(uint16_t ticksPerQuarter) {
    if (open_) SyncSetResolution(clock_, ticksPerQuarter);
}

LRESULT CSyncWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_MIDI_BEAT:
        OnBeat();
        return 0;
    case WM_MIDI_SYNCDONE:
        OnSyncDone();
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
