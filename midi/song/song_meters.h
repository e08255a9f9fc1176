#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The bars of a song: its time signatures, which the song's tracks do not
// keep (the player has no use for them), read from the file's bytes on the
// user-interface thread once per load, for drawing bar and beat lines.

struct SongMeter {
    uint32_t songTime = 0; // ticks
    uint8_t numerator = 4;
    uint8_t denominator = 4; // a power of two: the beat's note value
};

class SongMeters {
public:
    // 4/4 from the start until the first time signature; of several at one
    // song time the last read holds. A file cut short keeps what came before.
    SongMeters(std::span<const uint8_t> file, uint16_t division);
    // 4/4 throughout.
    explicit SongMeters(uint16_t division);

    // Ticks of one beat and of one bar of the meter.
    uint32_t BeatTicks(const SongMeter& meter) const;
    uint32_t BarTicks(const SongMeter& meter) const { return BeatTicks(meter) * meter.numerator; }
    // The meter in force at a song time.
    const SongMeter& At(uint32_t songTime) const;
    // The song time of the first bar line at or after songTime.
    uint32_t BarAtOrAfter(uint32_t songTime) const;
    std::span<const SongMeter> All() const { return meters_; }

private:
    std::vector<SongMeter> meters_; // by song time, the first at 0
    uint16_t division_;
};
