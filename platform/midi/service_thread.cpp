/*
 * Runs queued tasks one at a time on a single detached thread, started on first use. Under one
 * mutex, post() counts tasks in and the loop counts them out. A waiter notes how many were queued
 * so far and sleeps until that many have finished, which works because tasks run in order.
 */
#include "platform/midi/service_thread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::midi_service {
namespace {

class ServiceThread {
public:
    ServiceThread() : thread_([this] { run(); }) {
        // Set before service() hands out the instance, so before a task can ask isCurrent().
        id_ = thread_.get_id();
        thread_.detach();
    }

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            ++queued_;
        }
        wake_.notify_all();
    }

    // With three tasks queued and one finished, the ticket is 3: tasks posted later do not prolong
    // the wait.
    void waitFor(uint64_t ticket) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return finished_ >= ticket; });
    }

    uint64_t lastQueued() {
        std::lock_guard lock(mutex_);
        return queued_;
    }

    [[nodiscard]] bool isCurrent() const { return std::this_thread::get_id() == id_; }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !tasks_.empty(); });
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            // Callbacks never run under our lock: they may queue more work.
            lock.unlock();
            task();
            lock.lock();
            // Counted only after the task has returned. All waiters are woken, as their tickets
            // may differ.
            ++finished_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> tasks_;
    uint64_t queued_ = 0;
    uint64_t finished_ = 0;
    std::thread::id id_;
    // Declared last, so the mutex, queue and counters exist before run() uses them.
    std::thread thread_;
};

// Never destroyed: devices still open at exit may queue their last notices
// while static objects are being torn down.
ServiceThread& service() {
    static auto* instance = new ServiceThread;
    return *instance;
}

} // namespace

void post(std::function<void()> task) {
    service().post(std::move(task));
}

void runAndWait(std::function<void()> task) {
    if (onServiceThread()) {
        task();
        return;
    }
    post(std::move(task));
    waitIdle();
}

void waitIdle() {
    // The running task is not counted as finished until it returns, so waiting for it here would
    // never end.
    if (onServiceThread()) return;
    auto& thread = service();
    thread.waitFor(thread.lastQueued());
}

bool onServiceThread() {
    return service().isCurrent();
}

} // namespace platform::midi_service
