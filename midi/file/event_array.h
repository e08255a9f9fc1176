#pragma once

#include "midi/file/midi_event.h"

#include <cstdint>

// The slots of a song track's events, zero until written. Up to the room a
// song's track starts with they lie on the heap, so that a small song's tracks
// cost no system call and share pages. Past it they move once into an
// anonymous mapping of their own, whose slots are zero pages that take no
// memory until written, and which grows by moving pages instead of copying
// and zeroing them.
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
    // At least capacity slots, the old ones kept and the new ones zero; false,
    // with nothing changed, when the memory cannot be had.
    [[nodiscard]] bool Grow(uint32_t capacity);

private:
    MidiEvent* events_ = nullptr;
    uint32_t capacity_ = 0;
    bool mapped_ = false;
};
