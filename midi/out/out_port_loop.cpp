#include "midi/file/song_track.h"
#include "midi/out/out_port.h"
#include "midi/out/out_port_wnd.h"
#include "midi/song/song_chase.h"
#include "midi/sync/sync_loop.h"

#include <algorithm>

namespace {

bool IsNoteOff(const MidiEvent& event) {
    const uint8_t kind = event.status & 0xF0;
    return kind == 0x80 || (kind == 0x90 && event.data2 == 0);
}

// The index of a track's first event at or after a song time, and the time
// of the events before it.
uint32_t FirstEventFrom(const CSongTrack& track, uint32_t songTime, uint32_t& timeBefore) {
    const MidiEvent* events = track.GetEvents();
    timeBefore = 0;
    for (uint32_t i = 0; i < track.GetCount(); ++i) {
        if (timeBefore + events[i].time >= songTime) return i;
        timeBefore += events[i].time;
    }
    return track.GetCount();
}

} // namespace

uint32_t COutPortWnd::LoopEndsTaken() const {
    const OutPort* port = open_ ? MidiRecordOf<OutPort>(port_) : nullptr;
    return port ? port->loopEndsTaken.load(std::memory_order_acquire) : loopEndsQueued_;
}

// The pass ends at the loop's end: before the first event past it, or one at
// it that starts something (note-offs there still belong to the pass), or
// where the song has no more. A song playing through that is past the end
// already goes on to its own end.
bool COutPortWnd::PassEndsBefore(const MidiEvent* next) const {
    if (!loop_.IsOn() || (!passLoop_.IsOn() && lastSongTime_ >= loop_.end)) return false;
    if (!next) return true;
    return next->time > loop_.end || (next->time == loop_.end && !IsNoteOff(*next));
}

// Past a loop's end the queue takes one beat of the next pass, so that the
// step that takes the end finds it there, and no more until that end is
// taken: a loop changed meanwhile holds from the pass after.
bool COutPortWnd::HeldPastLoopEnd(uint32_t songTime) const {
    return loopEndsQueued_ != LoopEndsTaken() && Unrolled(songTime) > holdAfter_;
}

// A note-off at a pass's start ends a note of the bar before, which this
// pass never sounded.
bool COutPortWnd::EndsBeforeThePass(const MidiEvent& event) const {
    return passLoop_.IsOn() && event.time == passStart_ && IsNoteOff(event);
}

void COutPortWnd::JumpToLoop() {
    uint32_t lastTaken = 0;
    uint32_t position = 0;
    if (!open_ || !loop_.IsOn() || !OutPortDropQueued(port_, lastTaken, position)) return;
    fillPosition_ = mergedCount_ = 0;
    inserts_.clear();
    insertsTaken_ = 0;
    passEnded_ = false;
    lastMergedTime_ = lastTaken;
    // Marks dropped with the queue will never be taken.
    loopEndsQueued_ = LoopEndsTaken() + 1;
    inserts_.push_back({position, kSyncLoopEnd, 0, 0, 0});
    holdAfter_ = position + division_;
    BeginPass(position);
    Fill();
}

void COutPortWnd::EndPass() {
    passEnded_ = false;
    // A loop whose end moved back before what is queued ends right after it.
    const uint32_t end = Unrolled(std::max(loop_.end, lastSongTime_));
    inserts_.push_back({end, kSyncLoopEnd, 0, 0, 0});
    ++loopEndsQueued_;
    holdAfter_ = end + division_;
    BeginPass(end);
}

void COutPortWnd::BeginPass(uint32_t at) {
    passLoop_ = loop_;
    passStart_ = loop_.start;
    passBase_ = at;
    lastSongTime_ = loop_.start;
    for (TrackSlot& slot : slots_) {
        if (!slot.track) continue;
        slot.position = FirstEventFrom(*slot.track, loop_.start, slot.timeBefore);
        slot.sysexOpen = false;
    }
    sysexSlot_ = kNoSlot;
    heapStale_ = true;
    if (!(chaseFor_ == loop_)) {
        std::vector<const CSongTrack*> tracks;
        for (const TrackSlot& slot : slots_)
            if (slot.track) tracks.push_back(slot.track);
        chase_ = SongChase(tracks, loop_.start, loop_.end);
        chaseFor_ = loop_;
    }
    inserts_.push_back(SyncLocateMark(at, loop_.start));
    for (MidiEvent event : chase_) {
        event.time = at;
        inserts_.push_back(event);
    }
}

void COutPortWnd::TakeInserts() {
    while (insertsTaken_ < inserts_.size() && mergedCount_ < kBlockSize)
        mergeBuffer_[mergedCount_++] = inserts_[insertsTaken_++];
    if (insertsTaken_ == inserts_.size()) {
        inserts_.clear();
        insertsTaken_ = 0;
    }
}

// Side stick on the drum channel, a short note on each beat.
void COutPortWnd::QueueCountIn() {
    constexpr uint8_t kDrums = 0x09;
    constexpr uint8_t kSideStick = 37;
    // An end mark first: the queue starts at a mark, so clock-following gear
    // waits for the song's start, told by the locate mark after the clicks.
    inserts_.push_back({0, kSyncLoopEnd, 0, 0, 0});
    ++loopEndsQueued_;
    holdAfter_ = division_;
    std::vector<const CSongTrack*> tracks;
    for (const TrackSlot& slot : slots_)
        if (slot.track) tracks.push_back(slot.track);
    inserts_.push_back(SongOpeningTempo(tracks));
    for (uint32_t beat = 0; beat < countInBeats_; ++beat) {
        const uint32_t at = beat * countInBeatTicks_;
        const uint8_t velocity = beat == 0 ? 127 : 80;
        inserts_.push_back({at, uint8_t(0x90 | kDrums), kSideStick, velocity, 0});
        inserts_.push_back({at + countInBeatTicks_ / 2, uint8_t(0x80 | kDrums), kSideStick, 0, 0});
    }
}
