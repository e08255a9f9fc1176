#include "midi/file/song_track.h"
#include "midi/out/out_port_wnd.h"

#include <algorithm>

namespace {

constexpr uint8_t kSysexStatus = 0xF0;
constexpr uint8_t kSysexStart = 0xF0;
constexpr uint8_t kSysexEnd = 0xF7;
// A delta of all ones is the port's "send at once".
constexpr uint32_t kLongestDelta = kMidiTimeNow - 1;

uint32_t DeltaBetween(uint32_t earlier, uint32_t later) {
    return later > earlier ? std::min(later - earlier, kLongestDelta) : 0;
}

} // namespace

// Every slot gets its next chunk; returns the slot whose system-exclusive
// message is still open, which goes first.
COutPortWnd::TrackSlot* COutPortWnd::TakeChunks() {
    TrackSlot* sysexSlot = nullptr;
    for (TrackSlot& slot : slots_) {
        slot.chunkSize = kBlockSize;
        slot.chunk = slot.track->CopyEvents(slot.position, slot.chunkSize);
        slot.consumed = 0;
        if (slot.chunk && slot.sysexOpen) sysexSlot = &slot;
    }
    return sysexSlot;
}

// Moves the earliest event into the merge buffer, or the next byte of an open
// system-exclusive message, so that no other event cuts into the message.
bool COutPortWnd::MergeNextEvent(TrackSlot*& sysexSlot) {
    TrackSlot* taken = nullptr;
    if (sysexSlot) {
        if (sysexSlot->consumed == sysexSlot->chunkSize) return false;
        taken = sysexSlot;
    } else {
        for (TrackSlot& slot : slots_) {
            if (slot.consumed == slot.chunkSize) continue;
            if (!taken || slot.chunk[slot.consumed].time < taken->chunk[taken->consumed].time) {
                taken = &slot;
            }
        }
        if (!taken) return false;
    }
    const MidiEvent& event = taken->chunk[taken->consumed++];
    mergeBuffer_[mergedCount_++] = event;
    // Only system-exclusive bytes: a tempo's high byte or a stray data byte
    // of 0xF0 must not hold the other tracks back.
    if (event.status != kSysexStatus) return true;
    if (event.data1 == kSysexStart) {
        taken->sysexOpen = true;
        sysexSlot = taken;
    } else if (event.data1 == kSysexEnd) {
        taken->sysexOpen = false;
        sysexSlot = nullptr;
    }
    return true;
}

// Absolute times to deltas, the first against the previous block; an event
// that comes earlier than the one before it gets delta 0, and none gets the
// delta that means "at once".
void COutPortWnd::MakeDeltas(uint32_t count) {
    const uint32_t lastTime = mergeBuffer_[count - 1].time;
    for (uint32_t i = count - 1; i > 0; --i)
        mergeBuffer_[i].time = DeltaBetween(mergeBuffer_[i - 1].time, mergeBuffer_[i].time);
    mergeBuffer_[0].time = DeltaBetween(lastMergedTime_, mergeBuffer_[0].time);
    lastMergedTime_ = lastTime;
}

const MidiEvent* COutPortWnd::Merge() {
    if (!mergeBuffer_) mergeBuffer_ = std::make_unique<MidiEvent[]>(kBlockSize);
    TrackSlot* sysexSlot = TakeChunks();
    mergedCount_ = 0;
    while (mergedCount_ < kBlockSize && MergeNextEvent(sysexSlot)) {
    }
    for (TrackSlot& slot : slots_) {
        slot.position += slot.consumed;
        slot.chunk.reset();
    }
    if (mergedCount_ != 0) MakeDeltas(mergedCount_);
    return mergeBuffer_.get();
}
