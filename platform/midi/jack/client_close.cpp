/*
 * Closes a JACK client on a detached thread while the caller waits on a condition variable, until
 * the close is done or the limit has passed. A count shared by all calls tells how many closes are
 * still under way.
 */
#include "platform/midi/jack/client_close.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::jack_backend {
namespace {

std::atomic<unsigned> heldUp{0};

struct Closing {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
};

} // namespace

bool closeWithin(jack_client_t* client, std::shared_ptr<const void> keep,
                 std::chrono::milliseconds limit) {
    // Shared with the thread, which still writes to it after a caller whose wait ran out has left.
    auto closing = std::make_shared<Closing>();
    heldUp.fetch_add(1, std::memory_order_relaxed);
    auto close = [client, closing, keep = std::move(keep)]() mutable {
        jack_client_close(client);
        keep.reset();
        // Lowered before done is set, so a caller told true no longer finds its own close counted.
        heldUp.fetch_sub(1, std::memory_order_release);
        const std::lock_guard lock(closing->mutex);
        closing->done = true;
        closing->returned.notify_all();
    };
    try {
        std::thread(close).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the close waits here, as libjack's own does.
        close();
        return true;
    }
    std::unique_lock lock(closing->mutex);
    return closing->returned.wait_for(lock, limit, [&] { return closing->done; });
}

unsigned closesHeldUp() noexcept {
    return heldUp.load(std::memory_order_acquire);
}

} // namespace platform::jack_backend
