/*
 * Carries the state a step leaves behind from the timer thread to readers, as eight 32-bit words
 * guarded by a sequence count. Publishing packs the summary and the start count into the words;
 * reading unpacks them only when the count was even and did not move during the copy. The clock's
 * own start count then decides whether the result belongs to the current start or gives way to a
 * fresh summary.
 */
#include "midi/sync/sync_summary.h"

#include "midi/sync/sync_clock.h"

namespace {

constexpr unsigned kReadTries = 64;
// Shares the last word with the start count, which keeps 31 bits, so any start count compared with
// a published one must drop this bit too.
constexpr uint32_t kSoloBit = 0x80000000u;

uint32_t Pair(uint16_t high, uint16_t low) {
    return uint32_t(high) << 16 | low;
}

} // namespace

double SyncSummary::BeatsPerMinute() const {
    // Microseconds in a minute over the stretched beat: tempo 500000 at 50 percent gives 60.
    return tempo == 0 ? 0.0 : 60e6 * tempoPercent / 100.0 / tempo;
}

double SyncSummary::BeatsUntil(uint32_t songTime) const {
    // Both times become doubles before the subtraction, as unsigned ones would wrap for a note
    // behind: 480 seen from 960 at resolution 480 gives -1.
    return resolution == 0 ? 0.0 : (double(songTime) - double(songPosition)) / resolution;
}

void SyncSummaryBoard::Publish(const SyncSummary& summary, uint32_t start) noexcept {
    const uint32_t words[kWords] = {
        summary.songPosition,
        summary.beats,
        summary.tempo,
        Pair(summary.tempoPercent, summary.resolution),
        Pair(summary.right.waiting, summary.left.waiting),
        summary.right.nextNote,
        summary.left.nextNote,
        (start & ~kSoloBit) | (summary.solo ? kSoloBit : 0),
    };
    const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    // The odd count is seen before any word changes.
    std::atomic_thread_fence(std::memory_order_release);
    for (unsigned i = 0; i < kWords; ++i) words_[i].store(words[i], std::memory_order_relaxed);
    // Release order: a reader that sees this even count also sees the words stored before it.
    sequence_.store(sequence + 2, std::memory_order_release);
}

bool SyncSummaryBoard::Read(SyncSummary& summary, uint32_t& start) const noexcept {
    for (unsigned attempt = 0; attempt < kReadTries; ++attempt) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        // An odd count uses up a try as well, so a reader gives up after 64 rather than spin on.
        if (before & 1) continue;
        uint32_t words[kWords];
        for (unsigned i = 0; i < kWords; ++i) words[i] = words_[i].load(std::memory_order_relaxed);
        // The words are read before the count is looked at again.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) != before) continue;
        summary.songPosition = words[0];
        summary.beats = words[1];
        summary.tempo = words[2];
        summary.tempoPercent = uint16_t(words[3] >> 16);
        summary.resolution = uint16_t(words[3]);
        summary.right.waiting = uint16_t(words[4] >> 16);
        summary.left.waiting = uint16_t(words[4]);
        summary.right.nextNote = words[5];
        summary.left.nextNote = words[6];
        summary.solo = (words[7] & kSoloBit) != 0;
        start = words[7] & ~kSoloBit;
        return true;
    }
    return false;
}

bool SyncReadSummary(MidiHandle handle, SyncSummary& summary) {
    const SyncClock* clock = MidiRecordOf<SyncClock>(handle);
    if (!clock) return false;
    // Read into a local first, so a failed read leaves the caller's summary untouched.
    SyncSummary published;
    uint32_t start = 0;
    if (!clock->summary.Read(published, start)) return false;
    // Published by a step of an earlier start, or by none yet (starts count
    // from 1): this start stands at its beginning.
    if (start == 0 || start != (clock->starts.load() & ~kSoloBit)) {
        published = SyncSummary{};
        published.tempo = clock->scaledTempo.load() / 256;
        published.tempoPercent = clock->tempoPercent.load();
        published.resolution = clock->resolution;
    }
    summary = published;
    return true;
}
