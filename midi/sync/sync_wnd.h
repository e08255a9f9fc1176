#pragma once

#include "midi/handle.h"
#include "platform/window/wnd.h"

#include <cstdint>
#include <functional>

// A hidden child window that owns the one clock and turns what the clock posts
// into virtual hooks.
class CSyncWnd : public platform::CWnd {
public:
    static constexpr const char* kWindowName = "CTorvelSyncWnd";

    CSyncWnd() = default;
    ~CSyncWnd() override;

    bool Create(platform::HWND parent);
    bool Open(uint16_t mode, uint16_t period);
    void Close();
    // Song time 0, then prime (filling the output queues while the clock counts
    // as started, so system-exclusive events are queued), then run: no step
    // can find the queues empty before they were filled.
    void Start(const std::function<void()>& prime = {});
    void Stop();

    uint32_t GetTempo() const;
    bool SetTempo(uint32_t microsecondsPerQuarter);
    // The practice tempo in percent (SyncSetTempoPercent); false when the
    // clock is not open or refuses the value.
    uint16_t GetTempoPercent() const;
    bool SetTempoPercent(uint16_t percent);
    uint16_t GetResolution() const;
    void SetResolution(uint16_t ticksPerQuarter);

    MidiHandle GetClock() const { return clock_; }
    bool IsOpen() const { return open_; }
    bool IsStarted() const { return started_; }

protected:
    virtual void OnBeat() {}
    virtual void OnSyncDone() {}
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

private:
    MidiHandle clock_ = 0;
    bool open_ = false;
    platform::HWND parent_ = nullptr;
    bool started_ = false;
};
