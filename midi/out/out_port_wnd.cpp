#include "midi/out/out_port_wnd.h"

#include "midi/file/song_track.h"
#include "midi/messages.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "midi/sync/sync_loop.h"
#include "midi/sync/sync_wnd.h"

using namespace platform;

COutPortWnd::~COutPortWnd() {
    Close();
    // Tracks outlive the wrapper in the document: they must not reach it later.
    for (const TrackSlot& slot : slots_)
        if (slot.track) slot.track->ReleaseOutput(this);
}

bool COutPortWnd::Create(HWND parent) {
    parent_ = parent;
    return CWnd::Create("CTorvelOutWnd", WS_CHILD, parent);
}

bool COutPortWnd::Open(uint16_t device, uint32_t portFlags) {
    (void)OutPortDeviceName(device, deviceName_);
    const MidiHandle clock = sync_ ? sync_->GetClock() : 0;
    if (!open_) {
        openFlags_ = portFlags;
        deviceNumber_ = device;
        port_ = OutPortOpen(GetSafeHwnd(), device, clock, portFlags);
    }
    if (!MidiHandleIsError(port_)) {
        open_ = true;
        return true;
    }
    port_ = 0;
    return false;
}

void COutPortWnd::Close() {
    if (open_) {
        Reset();
        (void)OutPortClose(port_);
    }
    open_ = false;
}

void COutPortWnd::Reset() {
    if (open_) (void)OutPortReset(port_);
}

bool COutPortWnd::Put(const MidiEvent& event) {
    return !open_ || OutPortPut(port_, event) == 0;
}

void COutPortWnd::AddTrack(CSongTrack* track) {
    slotOf_[track] = uint32_t(slots_.size());
    slots_.emplace_back().track = track;
    heapStale_ = true;
    track->SetOutput(this);
}

bool COutPortWnd::RemoveTrack(CSongTrack* track) {
    const auto found = slotOf_.find(track);
    if (found == slotOf_.end()) return false;
    // Left in place until the next merge compacts the list, so that a song's
    // tracks leave in any order at a constant cost each.
    slots_[found->second].track = nullptr;
    if (sysexSlot_ == found->second) sysexSlot_ = kNoSlot;
    slotOf_.erase(found);
    ++removedSlots_;
    heapStale_ = true;
    if (GetTrackCount() == 0) {
        slots_.clear();
        slots_.shrink_to_fit();
        heap_.clear();
        heap_.shrink_to_fit();
        removedSlots_ = 0;
    }
    return true;
}

void COutPortWnd::SetSongResolution(uint16_t division) {
    division_ = division;
    if (sync_) SyncSetResolution(sync_->GetClock(), division);
}

void COutPortWnd::Rewind() {
    for (TrackSlot& slot : slots_) {
        slot.position = 0;
        slot.timeBefore = 0;
        slot.sysexOpen = false;
    }
    sysexSlot_ = kNoSlot;
    heapStale_ = true;
    lastMergedTime_ = 0;
    fillPosition_ = 0;
    mergedCount_ = 0;
    passLoop_ = {};
    passStart_ = passBase_ = lastSongTime_ = 0;
    passEnded_ = false;
    inserts_.clear();
    insertsTaken_ = 0;
    loopEndsQueued_ = LoopEndsTaken();
    // The tracks may be another song's.
    chaseFor_ = {};
    const uint32_t songStart = countInBeats_ * countInBeatTicks_;
    if (songStart != 0) QueueCountIn();
    if (loop_.IsOn()) {
        BeginPass(songStart);
    } else if (songStart != 0) {
        passBase_ = songStart;
        inserts_.push_back(SyncLocateMark(songStart, 0));
    }
    Fill();
}

void COutPortWnd::Fill() {
    if (GetTrackCount() == 0) {
        SetSourcePending(false);
        return;
    }
    if (fillPosition_ == mergedCount_) {
        (void)Merge();
        fillPosition_ = 0;
    }
    // Said before the first put: the step must not see the queue empty and
    // nothing pending between two of them.
    SetSourcePending(fillPosition_ < mergedCount_);
    while (fillPosition_ < mergedCount_) {
        if (!Put(mergeBuffer_[fillPosition_])) return;
        if (++fillPosition_ == mergedCount_) {
            (void)Merge();
            fillPosition_ = 0;
        }
    }
    // A loop never runs out: what it holds back waits for its last end to be taken.
    SetSourcePending(passLoop_.IsOn() || loop_.IsOn() || loopEndsQueued_ != LoopEndsTaken());
}

void COutPortWnd::SetSourcePending(bool pending) {
    if (open_) OutPortSetSourcePending(port_, pending);
}

LRESULT COutPortWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_MIDI_OUTLOW) return CWnd::WindowProc(message, wParam, lParam);
    // A request still waiting when the clock stopped, or left by the port a
    // new one replaced, has nothing to do: Start rewinds and primes the
    // queue, and filled now it would play the middle of the song first.
    if (open_ && OutPortClockStopped(port_)) return 0;
    Fill();
    OnOutLow();
    return 0;
}
