#pragma once

#include "midi/handle.h"
#include "platform/framework/wnd.h"

#include <cstdint>

// A hidden child window that owns the one clock and turns what the clock posts
// into virtual hooks.
class CSyncWnd : public platform::CWnd {
public:
    CSyncWnd() = default;
    ~CSyncWnd() override;

    bool Create(platform::HWND parent);
    bool Open(uint16_t mode, uint16_t period);
    void Close();
    void Start();
    void Stop();

    MidiHandle GetClock() const { return clock_; }

protected:
    virtual void OnBeat() {}
    virtual void OnSyncDone() {}
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

private:
    platform::HWND parent_ = nullptr;
    MidiHandle clock_ = 0;
};
