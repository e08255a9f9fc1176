/*
 * Answers a refill request with 0 while a set clock stands still; without a clock, every message
 * goes through.
 */
#include "app/song_output.h"

#include "midi/messages.h"
#include "midi/sync/sync_wnd.h"

using namespace platform;

LRESULT CSongOutput::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MIDI_OUTLOW && clock_ && !clock_->IsStarted()) return 0;
    return COutPortWnd::WindowProc(message, wParam, lParam);
}
