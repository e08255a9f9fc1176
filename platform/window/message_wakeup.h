#pragma once

// The eventfd that tells an event loop posted messages are waiting.

namespace platform {

class MessageWakeup {
public:
    MessageWakeup() noexcept;
    ~MessageWakeup();
    MessageWakeup(const MessageWakeup&) = delete;
    MessageWakeup& operator=(const MessageWakeup&) = delete;

    // Any thread; one write to a non-blocking eventfd, never waits.
    void signal() noexcept;
    // Clears the readable state before the queue is drained, so that a post
    // made during the drain leaves it readable again.
    void clear() noexcept;
    int fd() const noexcept { return fd_; }

private:
    int fd_;
};

} // namespace platform
