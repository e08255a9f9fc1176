#pragma once

// What became of each note the hands hold back, from the solo engine on the
// timer thread to the user-interface thread: the note a key sounded and how
// early or late it came, or the note nobody played. One writer, one reader; a
// bounded ring in place, so the writer never waits and never allocates. A
// result that finds the ring full is dropped and counted.

#include "midi/handle.h"

#include <array>
#include <atomic>
#include <cstdint>

// A key's offset where its time is not known (a clock that follows an
// external timing clock has no times of its own).
inline constexpr int64_t kSoloNoOffset = INT64_MIN;

struct SoloResult {
    // The key's arrival less when the performer heard the song at the note's
    // time (the note's time plus the accompaniment's constant latency):
    // positive is late. kSoloNoOffset for a missed note.
    int64_t offsetNs = kSoloNoOffset;
    uint32_t noteTick = 0; // the note's song time
    uint32_t keyTick = 0;  // the song time the key came at; the note's for a missed one
    uint8_t note = 0;
    bool right = false;
    bool played = false;
};

class SoloResultRing {
public:
    static constexpr uint32_t kCapacity = 1024;

    // Writer. False, and one more dropped, when the ring is full.
    bool Push(const SoloResult& result) noexcept;
    // Reader: hands every waiting result to take, oldest first; the number taken.
    template <typename Take> uint32_t TakeEach(Take&& take);
    uint32_t Dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
    // Empties the ring and the dropped count; only while no writer can push.
    void Clear() noexcept;

private:
    static_assert((kCapacity & (kCapacity - 1)) == 0);
    std::array<SoloResult, kCapacity> slots_{};
    // Counts run on and wrap; written - taken is what waits.
    alignas(64) std::atomic<uint32_t> written_{0};
    alignas(64) std::atomic<uint32_t> taken_{0};
    std::atomic<uint32_t> dropped_{0};
};

template <typename Take> uint32_t SoloResultRing::TakeEach(Take&& take) {
    const uint32_t taken = taken_.load(std::memory_order_relaxed);
    const uint32_t written = written_.load(std::memory_order_acquire);
    for (uint32_t n = taken; n != written; ++n) take(slots_[n & (kCapacity - 1)]);
    // The slots are the writer's again only once they are read.
    taken_.store(written, std::memory_order_release);
    return written - taken;
}

// Hands the solo engine of the output port a ring for its results, or none.
// User-interface thread: returns once no step can still write into the ring
// it replaced.
void SoloSetResults(MidiHandle outPort, SoloResultRing* ring);

struct OutPort;
struct SoloRingEntry;
// The engine's side, on the timer thread: a waiting note a key sounded, and
// one that expired unplayed.
void SoloReportPlayed(OutPort* port, const SoloRingEntry& entry, bool right);
void SoloReportMissed(OutPort* port, const SoloRingEntry& entry, bool right);
