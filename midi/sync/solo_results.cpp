/*
 * Builds a result from a ring entry when its note is played or missed, and queues it for the
 * reader. Without a ring or a clock the note goes unreported. Only Push moves written_ on, while
 * the reader moves taken_, so neither needs a lock.
 */
#include "midi/sync/solo_results.h"

#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"

bool SoloResultRing::Push(const SoloResult& result) noexcept {
    const uint32_t written = written_.load(std::memory_order_relaxed);
    // The unsigned difference holds across a wrap: written 5 and taken 4294967290 leave 11
    // waiting.
    if (written - taken_.load(std::memory_order_acquire) >= kCapacity) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    slots_[written & (kCapacity - 1)] = result;
    // Stored after the slot is filled, with release order, so a reader that sees the new count
    // also sees the result.
    written_.store(written + 1, std::memory_order_release);
    return true;
}

void SoloResultRing::Clear() noexcept {
    taken_.store(written_.load());
    dropped_.store(0);
}

void SoloSetResults(MidiHandle outHandle, SoloResultRing* ring) {
    OutPort* port = MidiRecordOf<OutPort>(outHandle);
    if (!port || !port->solo) return;
    port->solo->results.store(ring, std::memory_order_release);
    // A step may have loaded the old ring before the store; after this wait none still uses it.
    if (const SyncClock* clock = port->clock.load()) SyncWaitForIdleStep(clock);
}

namespace {

// The entry's stamp is its note's song position plus the shift, when it
// expires; the results are in the song's own time, which a loop's passes and
// a count-in leave ahead of the position.
uint32_t NoteTick(const OutPort* port, const SyncClock* clock, const SoloRingEntry& entry) {
    return entry.stamp - port->solo->shift + clock->songOffset.load(std::memory_order_relaxed);
}

} // namespace

void SoloReportPlayed(OutPort* port, const SoloRingEntry& entry, bool right) {
    SoloResultRing* ring = port->solo->results.load(std::memory_order_acquire);
    const SyncClock* clock = port->clock.load(std::memory_order_relaxed);
    if (!ring || !clock) return;
    SoloResult result;
    result.noteTick = NoteTick(port, clock, entry);
    result.note = entry.note & 0x7F;
    result.right = right;
    result.played = true;
    // A stamp of 1080 with a shift of 120 gives position 960; a song offset of 3840 makes the
    // note's tick 4800.
    const uint32_t position = entry.stamp - port->solo->shift;
    const int64_t keyNs = port->solo->sendDueNs;
    const int64_t heardNs = SyncDueOfTick(clock, position);
    if (keyNs != kSyncAtOnce && heardNs != kSyncAtOnce) {
        result.offsetNs = keyNs - heardNs;
        // The added difference is the song offset, which brings the key's position into the same
        // song time as noteTick.
        result.keyTick = SyncTickAtTime(clock, keyNs - clock->latencyNs, 0) + (result.noteTick - position);
    } else {
        // Without both times offsetNs stays kSoloNoOffset.
        result.keyTick = SyncSongTime(clock);
    }
    (void)ring->Push(result);
}

void SoloReportMissed(OutPort* port, const SoloRingEntry& entry, bool right) {
    SoloResultRing* ring = port->solo->results.load(std::memory_order_acquire);
    const SyncClock* clock = port->clock.load(std::memory_order_relaxed);
    if (!ring || !clock) return;
    SoloResult result;
    result.noteTick = NoteTick(port, clock, entry);
    result.keyTick = result.noteTick;
    result.note = entry.note & 0x7F;
    result.right = right;
    (void)ring->Push(result);
}
