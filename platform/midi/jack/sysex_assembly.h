#pragma once

// A system-exclusive message comes in pieces (the player's buffers hold 4,096
// bytes each), but a JACK MIDI event is one whole message: a receiver takes a
// piece for a message of its own, a truncated one and a stray of data bytes
// after it. So the pieces are joined here until the one that ends the
// message with 0xF7. A message longer than `longest` never leaves (an event
// cannot be longer than a port's buffer) and is dropped whole, as is one a
// new 0xF0 begins before it ended. One sender at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace platform::jack_backend {

class SysexAssembly {
public:
    // Allocates room for the longest message.
    explicit SysexAssembly(size_t longest)
        : bytes_(std::make_unique<uint8_t[]>(longest)), longest_(longest) {}

    struct Taken {
        // The whole message, once its last piece came; empty meanwhile.
        std::span<const uint8_t> whole;
        // Messages given up on with this piece.
        unsigned dropped = 0;
    };

    // A piece as the sender has it; a piece that neither begins nor goes on
    // with a message (no 0xF0 before it) is a message of its own.
    [[nodiscard]] Taken take(std::span<const uint8_t> piece) noexcept {
        Taken taken;
        if (piece.empty()) return taken;
        const bool begins = piece.front() == kStart;
        const bool ends = piece.back() == kEnd;
        if (begins && state_ != State::Idle) {
            // The one before never ended.
            if (state_ == State::Joining) taken.dropped = 1;
            state_ = State::Idle;
        }
        if (state_ == State::Idle) {
            if (!begins || ends) {
                taken.whole = piece;
                return taken;
            }
            state_ = State::Joining;
            length_ = 0;
        }
        if (state_ == State::Joining) {
            if (piece.size() > longest_ - length_) {
                taken.dropped += 1;
                state_ = State::Discarding;
            } else {
                std::memcpy(&bytes_[length_], piece.data(), piece.size());
                length_ += piece.size();
            }
        }
        if (ends) {
            if (state_ == State::Joining) taken.whole = {bytes_.get(), length_};
            state_ = State::Idle;
        }
        return taken;
    }

private:
    static constexpr uint8_t kStart = 0xF0;
    static constexpr uint8_t kEnd = 0xF7;
    // Discarding: the rest of a message already dropped, up to its 0xF7.
    enum class State { Idle, Joining, Discarding };

    std::unique_ptr<uint8_t[]> bytes_;
    size_t longest_;
    size_t length_ = 0;
    State state_ = State::Idle;
};

} // namespace platform::jack_backend
