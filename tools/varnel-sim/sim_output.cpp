/*
 * Drains what the virtual output device has received and prints it as text lines, each under the
 * step and song position last given to SetStep. The position is therefore that of the latest
 * SetStep call, not of the single message.
 */
#include "sim_output.h"

#include "midi/file/smf_file.h"
#include "platform/midi/virtual_midi.h"

namespace {

constexpr uint8_t kTimingClock = 0xF8;

std::string Hex(uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return {' ', kDigits[byte >> 4], kDigits[byte & 0xF]};
}

} // namespace

// Also catches up with the reset count, so that resets from before this call are not printed by
// the next flush.
void SimOutput::Discard() {
    (void)platform::virtual_midi::takeReceived(device_);
    resetsSeen_ = platform::virtual_midi::resetCount(device_);
}

void SimOutput::FlushReceived() {
    for (const auto& received : platform::virtual_midi::takeReceived(device_)) {
        std::string text = "out";
        if (received.isLong) {
            for (uint8_t byte : received.bytes) text += Hex(byte);
        } else {
            // A short message holds its status in the lowest byte and the data bytes above it:
            // 0x403C90 prints as " 90 3c 40".
            const uint8_t status = uint8_t(received.shortMessage);
            if (status == kTimingClock && !shown_.timingClock) continue;
            for (unsigned i = 0; i <= SmfDataLength(status); ++i)
                text += Hex(uint8_t(received.shortMessage >> (8 * i)));
        }
        // Manual time starts at 0 with the simulation.
        if (shown_.times) {
            text += ' ';
            text += std::to_string(received.dueNs / 1000);
        }
        Line(text);
    }
    // A reset is the last thing a port's reset does, after its messages.
    for (const unsigned resets = platform::virtual_midi::resetCount(device_); resetsSeen_ < resets;
         ++resetsSeen_) {
        Line("reset");
    }
}

// Flushes first, so messages received before the event stand above its line.
void SimOutput::Note(const std::string& text) {
    FlushReceived();
    Line(text);
}

void SimOutput::Line(const std::string& text) {
    std::fprintf(stream_, "%u %u %s\n", step_, songPosition_, text.c_str());
}
