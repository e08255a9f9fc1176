/*
 * Converts between bars or beats and song ticks. Bar questions are answered by walking the bar
 * lines from tick 0, with the caller's condition deciding where the walk stops; the nearest beat
 * needs only the meter in force.
 */
#include "midi/song/song_loop.h"

namespace {

// Walks the bar lines from the start; a meter change counts from its own
// song time, as a new bar.
template <typename Stop> uint32_t WalkBars(const SongMeters& meters, Stop stop) {
    uint32_t time = 0;
    uint32_t bar = 1;
    for (;;) {
        const SongMeter& meter = meters.At(time);
        uint32_t next = time + meters.BarTicks(meter);
        for (const SongMeter& later : meters.All()) {
            // A meter change inside a bar cuts it short: with 1920 ticks a bar and a change at
            // 1000, bar 2 starts at 1000.
            if (later.songTime > time && later.songTime < next) {
                next = later.songTime;
                break;
            }
        }
        if (stop(bar, time, next)) return time;
        time = next;
        ++bar;
    }
}

} // namespace

uint32_t SongBarStart(const SongMeters& meters, uint32_t bar) {
    return WalkBars(meters, [bar](uint32_t at, uint32_t, uint32_t) { return at >= bar; });
}

uint32_t SongBarOf(const SongMeters& meters, uint32_t songTime) {
    uint32_t found = 1;
    (void)WalkBars(meters, [&](uint32_t at, uint32_t, uint32_t next) {
        found = at;
        return songTime < next;
    });
    return found;
}

SongLoop SongLoopOfBars(const SongMeters& meters, uint32_t firstBar, uint32_t lastBar) {
    if (firstBar == 0 || lastBar < firstBar) return {};
    // The end is where the bar after lastBar starts, so lastBar plays in full.
    return {SongBarStart(meters, firstBar), SongBarStart(meters, lastBar + 1)};
}

uint32_t SongNearestBeat(const SongMeters& meters, uint32_t songTime) {
    const SongMeter& meter = meters.At(songTime);
    const uint32_t beat = meters.BeatTicks(meter);
    const uint32_t into = (songTime - meter.songTime) % beat;
    // With 480 ticks a beat, 240 ticks in goes back and 241 goes on.
    return into * 2 <= beat ? songTime - into : songTime + (beat - into);
}
