#pragma once

#include "midi/handle.h"
#include "platform/window/wnd.h"

#include <cstdint>

// The input port's object wrapper: its window is the port's owner window.
// User-interface thread only. The port is never linked to a clock.
class CInPortWnd : public platform::CWnd {
public:
    CInPortWnd() = default;
    ~CInPortWnd() override;

    bool Create(platform::HWND parent);
    bool Open(uint16_t device, uint32_t portFlags);
    void Close();
    void Start();
    void Stop();
    // Empties the queue of a started port.
    void Restart();

    MidiHandle GetPort() const { return port_; }
    bool IsOpen() const { return open_; }
    bool IsStarted() const { return started_; }
    uint16_t GetDeviceNumber() const { return deviceNumber_; }
    uint32_t GetOpenFlags() const { return openFlags_; }

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

private:
    MidiHandle port_ = 0;
    uint32_t openFlags_ = 0;
    uint16_t deviceNumber_ = 0;
    bool open_ = false;
    bool started_ = false;
};
