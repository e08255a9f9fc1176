#pragma once

// Joins the system-exclusive messages that arrive split over several long
// messages (one buffer each) into whole ones, 0xF0 to 0xF7.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::synth_backend {

class SysexAssembler {
public:
    // Longer messages are dropped: no synthesizer message comes near it.
    static constexpr size_t kLongest = 65536;

    // Calls whole(bytes, length) for every message the bytes complete. Bytes
    // outside a message are ignored; a status byte inside one cuts it off, as
    // on a MIDI cable; real-time bytes inside one are skipped.
    template <typename Whole> void feed(const uint8_t* bytes, size_t length, Whole whole) {
        for (size_t n = 0; n < length; ++n) {
            const uint8_t byte = bytes[n];
            if (byte >= 0xF8) continue;
            if (byte == 0xF0) {
                message_.assign(1, byte);
                open_ = true;
            } else if (!open_) {
                continue;
            } else if (byte == 0xF7) {
                message_.push_back(byte);
                open_ = false;
                whole(message_.data(), message_.size());
            } else if (byte >= 0x80 || message_.size() == kLongest - 1) {
                open_ = false;
            } else {
                message_.push_back(byte);
            }
        }
    }

    void clear() { open_ = false; }

private:
    std::vector<uint8_t> message_;
    bool open_ = false;
};

} // namespace platform::synth_backend
