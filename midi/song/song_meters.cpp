/*
 * Collects a song's time signatures from the bytes of a Standard MIDI File and finds the meter,
 * beat length or bar line for a song time. The constructor walks the chunks, ReadTrack adds the
 * meters of each track to one list, and sorting merges them into meters_. That list begins with an
 * entry at tick 0 and rises strictly in time, which the lookups depend on.
 */
#include "midi/song/song_meters.h"

#include <algorithm>

namespace {

constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kTimeSignature = 0x58;

// Reads big-endian fields and variable-length numbers; past the end it reads
// zeros and says so.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
    bool AtEnd() const { return at_ >= data_.size(); }
    size_t Position() const { return at_; }
    uint8_t Next() { return at_ < data_.size() ? data_[at_++] : (at_++, 0); }
    uint32_t Fixed(int width) {
        uint32_t value = 0;
        for (int i = 0; i < width; ++i) value = value << 8 | Next();
        return value;
    }
    // Seven bits a byte, the highest first, with the top bit set while more follow: 0x83 0x60
    // gives 3 * 128 + 96 = 480. Reading stops after four bytes even if the top bit is still set.
    uint32_t VarLen() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = Next();
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) break;
        }
        return value;
    }
    void Skip(size_t count) { at_ += count; }

private:
    std::span<const uint8_t> data_;
    size_t at_ = 0;
};

// Data bytes that follow a channel status.
int DataBytes(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

void ReadTrack(std::span<const uint8_t> track, std::vector<SongMeter>& found) {
    Bytes bytes(track);
    uint32_t time = 0;
    uint8_t running = 0;
    while (!bytes.AtEnd()) {
        time += bytes.VarLen();
        uint8_t status = bytes.Next();
        if (status == kMeta) {
            const uint8_t type = bytes.Next();
            const uint32_t length = bytes.VarLen();
            const size_t dataAt = bytes.Position();
            // A length that runs past the track ends the reading, but meters already found are
            // kept.
            if (dataAt + length > track.size()) return;
            if (type == 0x2F) return;
            if (type == kTimeSignature && length >= 2) {
                const uint8_t numerator = bytes.Next();
                // The denominator is stored as an exponent: 6 followed by 3 means 6/8.
                const uint8_t power = bytes.Next();
                // Nonsense meters (no beats, a beat shorter than a 64th)
                // would draw no bars or too many.
                if (numerator != 0 && power <= 6)
                    found.push_back({time, numerator, uint8_t(1u << power)});
            }
            // Moves to the end of the event's data, however much of it was read above.
            bytes.Skip(dataAt + length - bytes.Position());
        } else if (status == 0xF0 || status == 0xF7) {
            bytes.Skip(bytes.VarLen());
        } else {
            int data = 0;
            if (status & 0x80) {
                running = status;
                data = DataBytes(status);
            } else {
                // Running status: this byte was the first data byte.
                if (running == 0) return;
                // A running 0x90 has one byte left to skip, a running 0xC0 none.
                data = DataBytes(running) - 1;
            }
            bytes.Skip(size_t(data));
        }
    }
}

} // namespace

// The default 4/4 entry at tick 0 means meters_ is never empty.
SongMeters::SongMeters(uint16_t division) : meters_{SongMeter{}}, division_(division) {}

SongMeters::SongMeters(std::span<const uint8_t> file, uint16_t division) : SongMeters(division) {
    std::vector<SongMeter> found;
    Bytes bytes(file);
    bytes.Skip(4);
    bytes.Skip(bytes.Fixed(4)); // the header
    while (!bytes.AtEnd()) {
        const uint32_t tag = bytes.Fixed(4);
        const uint32_t length = bytes.Fixed(4);
        const size_t start = bytes.Position();
        if (start > file.size()) break;
        // A chunk that claims more than the file holds is cut to the bytes present, so a shortened
        // last track is still read.
        const size_t end = std::min(file.size(), start + length);
        if (tag == 0x4D54726B) ReadTrack(file.subspan(start, end - start), found); // "MTrk"
        bytes.Skip(end - start);
    }
    // Stable, so meters at one time stay in reading order and the loop below lets the last replace
    // the others, the default at 0 included.
    std::stable_sort(found.begin(), found.end(), [](const SongMeter& a, const SongMeter& b) {
        return a.songTime < b.songTime;
    });
    for (const SongMeter& meter : found) {
        if (meter.songTime == meters_.back().songTime)
            meters_.back() = meter;
        else
            meters_.push_back(meter);
    }
}

uint32_t SongMeters::BeatTicks(const SongMeter& meter) const {
    // At a division of 480 a quarter is 480 ticks and an eighth 240. The floor of 1 matters
    // because beat and bar lengths are used as divisors.
    return std::max<uint32_t>(1, uint32_t(division_) * 4 / meter.denominator);
}

const SongMeter& SongMeters::At(uint32_t songTime) const {
    const auto after =
        std::upper_bound(meters_.begin(), meters_.end(), songTime,
                         [](uint32_t time, const SongMeter& meter) { return time < meter.songTime; });
    // The first entry is at 0, so upper_bound never returns the beginning and stepping back is
    // valid.
    return *(after - 1);
}

uint32_t SongMeters::BarAtOrAfter(uint32_t songTime) const {
    const SongMeter& meter = At(songTime);
    const uint32_t bar = BarTicks(meter);
    // Bars count from where the meter began. In 3/4 from tick 0 with 1440 ticks a bar, 2000 is 560
    // ticks in, which gives 2880.
    const uint32_t into = (songTime - meter.songTime) % bar;
    return into == 0 ? songTime : songTime + (bar - into);
}
