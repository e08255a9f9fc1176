#pragma once

// The eventfd that tells an event loop posted messages are waiting. Only the
// first post after a pump writes to it: the others find it readable already,
// and a system call per post would cost more than the post itself.

#include <atomic>

namespace platform {

class MessageWakeup {
public:
    MessageWakeup() noexcept;
    ~MessageWakeup();
    MessageWakeup(const MessageWakeup&) = delete;
    MessageWakeup& operator=(const MessageWakeup&) = delete;

    // Any thread, after the message is queued; at most one write to a
    // non-blocking eventfd, never waits.
    void signal() noexcept;
    // Before the queue is drained: a post that the drain may miss (still being
    // written) then signals again.
    void clear() noexcept;
    int fd() const noexcept { return fd_; }

private:
    int fd_;
    std::atomic<bool> pending_{false};
};

} // namespace platform
