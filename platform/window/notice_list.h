#pragma once

// The notices waiting for the user-interface thread. Posters push onto a
// lock-free stack; the user-interface thread takes the whole stack at once
// and hands the notices out oldest first.

#include "platform/window/posted_message_queue.h"
#include "platform/window/window.h"

#include <atomic>

namespace platform {

class NoticeList {
public:
    // Any thread; false when the notice was waiting already.
    bool push(PostedNotice& notice) noexcept;
    // User-interface thread from here on. The next notice in posting order,
    // no longer waiting, as the message it carries.
    [[nodiscard]] bool pop(PostedMessage& message) noexcept;
    void withdraw(PostedNotice& notice) noexcept;

private:
    // Moves everything posted so far behind what was taken before.
    void takePosted() noexcept;

    std::atomic<PostedNotice*> posted_{nullptr}; // newest first
    PostedNotice* taken_ = nullptr;              // oldest first
};

} // namespace platform
