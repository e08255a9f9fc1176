#pragma once

#include "midi/file/midi_event.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A bounded ring of timed events from one writer, the clock's timer thread,
// to one reader, the user-interface thread. The writer never waits and never
// allocates: an event that finds the ring full is dropped and counted. A slot
// is written before the count that covers it is raised, and read after it.
// A system-exclusive message (status 0xF0, one event a byte, from its 0xF0 to
// its 0xF7) goes in whole once its last byte has come, or is dropped whole
// and its bytes counted: never split, so no broken message is ever written.
class PerformanceRing {
public:
    static constexpr uint32_t kDefaultCapacity = 16384;

    // Room for capacity events, rounded up to a power of two (at least 2).
    // Allocates: user-interface thread.
    explicit PerformanceRing(uint32_t capacity = kDefaultCapacity);

    // Writer. False, and one more dropped, when the ring is full; false, and
    // every byte of it dropped, for the last byte of a message that does not
    // fit whole, or for a message's first byte when the message before it
    // never ended.
    bool Push(const MidiEvent& event) noexcept;
    // Reader: appends every event waiting, oldest first; the number taken.
    size_t TakeInto(std::vector<MidiEvent>& events);
    // Events the writer dropped since the ring was made or cleared.
    uint32_t Dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    // Empties the ring and the dropped count; only while no writer can push.
    void Clear() noexcept;
    // A message still open when the writer has stopped is dropped and
    // counted; only while no writer can push.
    void DropOpenMessage() noexcept;

private:
    bool PushRun(const MidiEvent* events, uint32_t count) noexcept;
    bool GatherMessageByte(const MidiEvent& event) noexcept;

    std::unique_ptr<MidiEvent[]> slots_;
    uint32_t mask_;
    // The writer's own: the bytes of the message open so far, as many as the
    // ring holds; a longer message only counts its bytes.
    std::unique_ptr<MidiEvent[]> message_;
    uint32_t messageBytes_ = 0;
    // Counts run on and wrap; written - taken is what waits.
    alignas(64) std::atomic<uint32_t> written_{0};
    alignas(64) std::atomic<uint32_t> taken_{0};
    std::atomic<uint32_t> dropped_{0};
};
