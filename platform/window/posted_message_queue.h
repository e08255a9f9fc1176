#pragma once

// The queue between every posting thread and the user-interface thread: a
// bounded ring of fixed slots, each with its own sequence number, so that any
// number of threads can post without a lock and without allocating, and a
// full ring is reported instead of waited on.

#include "platform/window/window.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace platform {

struct PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class PostedMessageQueue {
public:
    // Room for far more than the clock and the ports post between two pumps.
    static constexpr size_t kCapacity = 4096;

    PostedMessageQueue() noexcept;
    PostedMessageQueue(const PostedMessageQueue&) = delete;
    PostedMessageQueue& operator=(const PostedMessageQueue&) = delete;

    // Any thread. False when the ring is full.
    bool push(const PostedMessage& message) noexcept;
    // False when nothing is waiting (or the oldest post is still being written).
    bool pop(PostedMessage& message) noexcept;

private:
    static_assert((kCapacity & (kCapacity - 1)) == 0, "positions wrap by masking");

    struct Cell {
        // pos: free for the post at pos; pos + 1: holds that post.
        std::atomic<size_t> sequence;
        PostedMessage message;
    };

    std::array<Cell, kCapacity> cells_;
    alignas(64) std::atomic<size_t> enqueuePosition_{0};
    alignas(64) std::atomic<size_t> dequeuePosition_{0};
};

} // namespace platform
