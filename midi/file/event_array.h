#pragma once

#include "midi/file/midi_event.h"

#include <cstdint>

// The slots of a song track's events. Slots not yet written hold no meaning
// and are not cleared: clearing a track's first room alone cost more than
// reading a small song. Up to that room they lie on the heap, so that a small
// song's tracks cost no system call and share pages. Past it they move once
// into an anonymous mapping of their own, whose pages take no memory until
// written, and which grows by moving pages instead of copying them.
class EventArray {
public:
    static constexpr uint32_t kHeapSlots = 8192;

    // At least one slot. Throws std::bad_alloc when the memory cannot be had.
    explicit EventArray(uint32_t capacity);
    ~EventArray();
    EventArray(const EventArray&) = delete;
    EventArray& operator=(const EventArray&) = delete;

    MidiEvent* Slots() const { return events_; }
    uint32_t Capacity() const { return capacity_; }
    // At least capacity slots, the old ones kept; false, with nothing
    // changed, when the memory cannot be had.
    [[nodiscard]] bool Grow(uint32_t capacity);
    // At most capacity slots (at least one), the first ones kept, where the
    // slots lie on the heap; a mapping keeps its size.
    void Shrink(uint32_t capacity);

private:
    MidiEvent* events_ = nullptr;
    uint32_t capacity_ = 0;
    bool mapped_ = false;
};
