#include "platform/window/message_wakeup.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

MessageWakeup::MessageWakeup() noexcept : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MessageWakeup::~MessageWakeup() {
    if (fd_ >= 0) close(fd_);
}

void MessageWakeup::signal() noexcept {
    // Release: the pump that takes the flag back also sees the message queued before.
    if (fd_ < 0 || pending_.exchange(true, std::memory_order_acq_rel)) return;
    const uint64_t one = 1;
    // Only a counter at its limit refuses the write, and it is readable then anyway.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

void MessageWakeup::clear() noexcept {
    if (fd_ < 0) return;
    uint64_t count = 0;
    // Nothing to read is the normal case when the pump runs without a wake-up.
    [[maybe_unused]] const ssize_t read_ = read(fd_, &count, sizeof count);
    // After the read: a post that finds the flag down writes again, later than the read.
    pending_.exchange(false, std::memory_order_acq_rel);
}

} // namespace platform
