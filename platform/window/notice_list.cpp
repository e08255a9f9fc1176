/*
 * Links notices through their own next pointers, so posting allocates nothing. push adds to a
 * shared atomic stack; pop and withdraw work on a private list that takePosted refills from it.
 * The waiting flag keeps a notice from being linked twice.
 */
#include "platform/window/notice_list.h"

namespace platform {

bool NoticeList::push(PostedNotice& notice) noexcept {
    if (notice.waiting.exchange(true, std::memory_order_acq_rel)) return false;
    PostedNotice* newest = posted_.load(std::memory_order_relaxed);
    do {
        notice.next = newest;
    } while (!posted_.compare_exchange_weak(newest, &notice, std::memory_order_release,
                                            std::memory_order_relaxed));
    return true;
}

void NoticeList::takePosted() noexcept {
    PostedNotice* newest = posted_.exchange(nullptr, std::memory_order_acquire);
    PostedNotice* oldestFirst = nullptr;
    while (newest) {
        PostedNotice* older = newest->next;
        newest->next = oldestFirst;
        oldestFirst = newest;
        newest = older;
    }
    // withdraw may call this while taken_ still holds notices; appending behind them keeps posting
    // order.
    PostedNotice** end = &taken_;
    while (*end) end = &(*end)->next;
    *end = oldestFirst;
}

bool NoticeList::pop(PostedMessage& message) noexcept {
    if (!taken_) takePosted();
    PostedNotice* notice = taken_;
    if (!notice) return false;
    // The link is read before the flag drops, as a new push may then overwrite next.
    taken_ = notice->next;
    message = {notice->window, notice->message, notice->wParam, notice->lParam};
    // From here the notice may be posted again, even while it is delivered.
    notice->waiting.store(false, std::memory_order_release);
    return true;
}

void NoticeList::withdraw(PostedNotice& notice) noexcept {
    if (!notice.waiting.load(std::memory_order_acquire)) return;
    // A notice is unlinked only from the private list, so the posted stack is moved there first.
    takePosted();
    for (PostedNotice** link = &taken_; *link; link = &(*link)->next) {
        if (*link == &notice) {
            *link = notice.next;
            break;
        }
    }
    notice.waiting.store(false, std::memory_order_release);
}

} // namespace platform
