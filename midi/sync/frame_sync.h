#pragma once

#include "midi/sync/sync_wnd.h"

#include <cstdint>

// The main frame's clock: counts the beats for the view and stops playback
// when the song has ended.
class CFrameSync : public CSyncWnd {
public:
    uint32_t GetBeatCount() const { return beatCount_; }
    void SetBeatCount(uint32_t beats) { beatCount_ = beats; }

protected:
    void OnBeat() override { ++beatCount_; }
    void OnSyncDone() override { Stop(); }

private:
    uint32_t beatCount_ = 0;
};
