#pragma once

#include "midi/out/out_port_wnd.h"

class CSyncWnd;

// The player's output wrapper. A refill request that arrives after the clock
// stopped (posted just before the Stop, or by the port a device switch
// replaced) is dropped: filled then, the queue would hold the middle of the
// song in front of what the next Start primes.
class CSongOutput : public COutPortWnd {
public:
    void SetClock(const CSyncWnd* clock) { clock_ = clock; }

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

private:
    const CSyncWnd* clock_ = nullptr;
};
