#pragma once

#include "midi/file/event_array.h"
#include "midi/file/midi_event.h"

#include <cstdint>
#include <memory>

class CSongFile;
class CTrackOutput;

// One track of a song in memory: events in file order with delta times, the
// track's name, and non-owning links to the file it is read from and the output
// it is played through.
class CSongTrack {
public:
    static constexpr uint32_t kInitialCapacity = 8192;
    static_assert(kInitialCapacity == EventArray::kHeapSlots);

    // An empty track with room for capacity events (at least one); throws
    // std::bad_alloc when the room cannot be had.
    explicit CSongTrack(uint32_t capacity = kInitialCapacity);
    ~CSongTrack();
    CSongTrack(const CSongTrack&) = delete;
    CSongTrack& operator=(const CSongTrack&) = delete;

    void SetFile(CSongFile* file) { file_ = file; }
    // Clears the file link only if it points to that file.
    void ReleaseFile(const CSongFile* file);
    void SetOutput(CTrackOutput* output) { output_ = output; }
    // Clears the output link only if it points to that output; an output that
    // goes away calls it for each track it still lists.
    void ReleaseOutput(const CTrackOutput* output);
    // Leaves the file's list and the output's list, and clears both links.
    void Detach();

    CSongFile* GetFile() const { return file_; }
    CTrackOutput* GetOutput() const { return output_; }

    // The name, fetched from the file on first request and kept; none when the
    // file holds no name event for the track.
    const char* GetName();

    // Up to count events from first on, times absolute; count says how many
    // came. None when none came.
    std::unique_ptr<MidiEvent[]> CopyEvents(uint32_t first, uint32_t& count) const;
    // Absolute time of the event at index, summed from the first event on
    // every call; 0 past the end.
    uint32_t GetEventTime(uint32_t index) const;

    const MidiEvent* GetEvents() const { return events_.Slots(); }
    uint32_t GetCount() const { return count_; }
    uint32_t GetCapacity() const { return events_.Capacity(); }

    // The reader fills the array in place: it grows the array to at least
    // capacity slots, then sets the count of valid events.
    // Growing fails, keeping the array, when memory cannot be had.
    [[nodiscard]] bool Reserve(uint32_t capacity);
    // Gives back the slots past capacity (keeping at least one) where the
    // array lies on the heap.
    void Shrink(uint32_t capacity) { events_.Shrink(capacity); }
    MidiEvent* EventSlots() { return events_.Slots(); }
    void SetCount(uint32_t count) { count_ = count < GetCapacity() ? count : GetCapacity(); }

private:
    CSongFile* file_ = nullptr;
    CTrackOutput* output_ = nullptr;
    EventArray events_;
    uint32_t count_ = 0;
    std::unique_ptr<uint8_t[]> name_; // zero-terminated
};
