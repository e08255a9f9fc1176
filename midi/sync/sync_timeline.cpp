/*
 * Converts between song ticks and nanoseconds. The clock keeps two stretches of constant tempo,
 * the current one and the one before it, and each conversion measures from a stretch's origin
 * instead of adding up steps. Starting sets both, and a change moves the current stretch to the
 * earlier place and opens a new one at its tick. The due time of a message is its tick's time plus
 * the clock's latency.
 */
#include "midi/sync/sync_timeline.h"

#include "midi/sync/sync_clock.h"

namespace {

// Nanoseconds per tick are tempo x 1000 x 100 / (percent x resolution): kept
// as that fraction, so that no rounding adds up over a song.
constexpr int64_t kNsPerUsTimesPercent = 100'000;

int64_t TimeInSegment(const SyncTimeSegment& segment, uint32_t tick) {
    // Ticks wrap at 32 bits like the song position; a tick before the origin
    // counts backwards.
    const int64_t ticks = int32_t(tick - segment.originTick);
    // The product can outgrow 64 bits, hence the wider type. At tempo 500000, 100 percent and
    // resolution 480, 480 ticks give 500,000,000 ns; at 50 percent they take twice that.
    const __int128 scaled = __int128(ticks) * segment.tempo * kNsPerUsTimesPercent;
    return segment.originNs + int64_t(scaled / (int64_t(segment.percent) * segment.resolution));
}

} // namespace

void SyncTimelineStart(SyncClock* clock, int64_t nowNs) {
    SyncTimeSegment segment;
    segment.originNs = nowNs;
    segment.originTick = clock->songPosition.load(std::memory_order_relaxed);
    segment.tempo = clock->scaledTempo.load(std::memory_order_relaxed) / 256;
    segment.percent = clock->tempoPercent.load(std::memory_order_relaxed);
    segment.resolution = clock->resolution;
    // Both stretches start alike, so a tick before the origin is counted back at the starting
    // tempo.
    clock->timeline = {segment, segment};
}

void SyncTimelineChange(SyncClock* clock, uint32_t tick, uint32_t tempo, uint16_t percent) {
    SyncTimeline& timeline = clock->timeline;
    SyncTimeSegment next = timeline.current;
    // Taken while the old stretch is still current: old and new then agree on this tick's time,
    // and the song neither jumps nor repeats.
    next.originNs = SyncTimeOfTick(clock, tick);
    next.originTick = tick;
    next.tempo = tempo;
    next.percent = percent;
    timeline.before = timeline.current;
    timeline.current = next;
}

int64_t SyncTimeOfTick(const SyncClock* clock, uint32_t tick) {
    const SyncTimeline& timeline = clock->timeline;
    // The signed difference keeps the order right when ticks wrap past 32 bits.
    const bool beforeChange = int32_t(tick - timeline.current.originTick) < 0;
    return TimeInSegment(beforeChange ? timeline.before : timeline.current, tick);
}

uint32_t SyncTickAtTime(const SyncClock* clock, int64_t ns, uint32_t earliest) {
    const SyncTimeSegment& segment = clock->timeline.current;
    if (ns <= segment.originNs) return earliest;
    // The inverse of the tick's time, rounded down: 250,000,000 ns past the origin at tempo
    // 500000, 100 percent and resolution 480 is 240 ticks.
    const __int128 ticks = __int128(ns - segment.originNs) * segment.percent * segment.resolution /
                           (int64_t(segment.tempo) * kNsPerUsTimesPercent);
    const uint32_t tick = segment.originTick + uint32_t(ticks);
    return int32_t(tick - earliest) < 0 ? earliest : tick;
}

void SyncSendAt(platform::HMIDIOUT device, uint32_t message, int64_t due) {
    if (due == kSyncAtOnce)
        (void)platform::midiOutShortMsg(device, message);
    else
        (void)platform::midiOutShortMsgAt(device, message, due);
}

int64_t SyncDueOfTick(const SyncClock* clock, uint32_t tick) {
    if (clock->mode == kSyncExternal) return kSyncAtOnce;
    return SyncTimeOfTick(clock, tick) + clock->latencyNs;
}
