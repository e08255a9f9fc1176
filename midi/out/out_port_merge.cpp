#include "midi/file/song_track.h"
#include "midi/out/out_port_wnd.h"

#include <algorithm>
#include <functional>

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

bool COutPortWnd::HasNext(const TrackSlot& slot) const {
    return slot.track && slot.position < slot.track->GetCount();
}

void COutPortWnd::ReadNextTime(TrackSlot& slot) const {
    slot.nextTime = slot.timeBefore + slot.track->GetEvents()[slot.position].time;
}

// A slot's place in the heap: its next event's time, then its index, so that
// the smaller key is the earlier event and, of equal times, the earlier track.
uint64_t COutPortWnd::KeyOf(uint32_t slot) const {
    return uint64_t(slots_[slot].nextTime) << 32 | slot;
}

// Removed tracks leave the list; the others keep their order.
void COutPortWnd::CompactSlots() {
    const CSongTrack* sysexTrack = sysexSlot_ == kNoSlot ? nullptr : slots_[sysexSlot_].track;
    std::erase_if(slots_, [](const TrackSlot& slot) { return slot.track == nullptr; });
    removedSlots_ = 0;
    slotOf_.clear();
    for (uint32_t i = 0; i < slots_.size(); ++i) slotOf_[slots_[i].track] = i;
    sysexSlot_ = sysexTrack ? slotOf_[sysexTrack] : kNoSlot;
}

void COutPortWnd::BuildHeap() {
    if (removedSlots_ != 0) CompactSlots();
    heap_.clear();
    for (uint32_t i = 0; i < slots_.size(); ++i) {
        if (!HasNext(slots_[i])) continue;
        ReadNextTime(slots_[i]);
        if (i != sysexSlot_) heap_.push_back(KeyOf(i));
    }
    std::make_heap(heap_.begin(), heap_.end(), std::greater<>());
    heapStale_ = false;
}

void COutPortWnd::PushSlot(uint32_t slot) {
    heap_.push_back(KeyOf(slot));
    std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
}

void COutPortWnd::PopEarliest() {
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
    heap_.pop_back();
}

// The first slot's next event came later: it goes down to its place.
void COutPortWnd::SiftDownFirst(uint64_t key) {
    const size_t count = heap_.size();
    size_t at = 0;
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= count) break;
        if (child + 1 < count && heap_[child + 1] < heap_[child]) ++child;
        if (heap_[child] >= key) break;
        heap_[at] = heap_[child];
        at = child;
    }
    heap_[at] = key;
}

// Moves the earliest event into the merge buffer, or the next byte of an open
// system-exclusive message, so that no other event cuts into the message. A
// message whose track ends before it does ends the block.
bool COutPortWnd::MergeNextEvent() {
    const bool fromHeap = sysexSlot_ == kNoSlot;
    uint32_t index = sysexSlot_;
    if (fromHeap) {
        const TrackSlot* next = heap_.empty() ? nullptr : &slots_[uint32_t(heap_.front())];
        MidiEvent nextEvent{};
        if (next) {
            nextEvent = next->track->GetEvents()[next->position];
            nextEvent.time = next->nextTime;
        }
        if (PassEndsBefore(next ? &nextEvent : nullptr)) {
            passEnded_ = true;
            return false;
        }
        if (!next || HeldPastLoopEnd(nextEvent.time)) return false;
        index = uint32_t(heap_.front());
    } else if (!HasNext(slots_[index])) {
        return false;
    }
    TrackSlot& slot = slots_[index];
    MidiEvent event = slot.track->GetEvents()[slot.position];
    event.time = slot.nextTime;
    slot.timeBefore = event.time;
    lastSongTime_ = event.time;
    if (!EndsBeforeThePass(event)) {
        mergeBuffer_[mergedCount_] = event;
        mergeBuffer_[mergedCount_++].time = Unrolled(event.time);
    }
    ++slot.position;
    const bool more = HasNext(slot);
    if (more) ReadNextTime(slot);
    // Only system-exclusive bytes: a tempo's high byte or a stray data byte
    // of 0xF0 must not hold the other tracks back.
    if (event.status == kSysexStatus && event.data1 == kSysexStart) {
        slot.sysexOpen = true;
        sysexSlot_ = index;
    } else if (event.status == kSysexStatus && event.data1 == kSysexEnd) {
        slot.sysexOpen = false;
        sysexSlot_ = kNoSlot;
    }
    if (fromHeap) {
        if (sysexSlot_ == index || !more) {
            PopEarliest();
        } else {
            SiftDownFirst(KeyOf(index));
        }
    } else if (sysexSlot_ == kNoSlot && more) {
        PushSlot(index);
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
    if (heapStale_) BuildHeap();
    // A message whose track ended inside it holds the others back no more.
    if (sysexSlot_ != kNoSlot && !HasNext(slots_[sysexSlot_])) sysexSlot_ = kNoSlot;
    mergedCount_ = 0;
    TakeInserts();
    if (inserts_.empty()) {
        while (mergedCount_ < kBlockSize && MergeNextEvent()) {
        }
        if (passEnded_) {
            EndPass();
            TakeInserts();
        }
    }
    if (mergedCount_ != 0) MakeDeltas(mergedCount_);
    return mergeBuffer_.get();
}
