// What one PostMessageA costs a second thread while the user-interface thread
// pumps, beside a locked deque with a condition variable doing the same work.
//
//   bench_post_message_cost [posts, default 2000000]

#include "platform/window/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBatch = 32; // posts timed together: one clock read is dearer than a post

std::atomic<size_t> delivered{0};

LRESULT Count(HWND, UINT, WPARAM, LPARAM) {
    delivered.fetch_add(1, std::memory_order_release);
    return 0;
}

// The usual locked queue with a condition variable to wake its consumer.
class LockedQueue {
public:
    void post(UINT message, WPARAM wParam, LPARAM lParam) {
        {
            std::lock_guard lock(mutex_);
            messages_.push_back({message, wParam, lParam});
        }
        waiting_.notify_one();
    }
    size_t waitAndPump() {
        std::deque<Message> taken;
        {
            std::unique_lock lock(mutex_);
            waiting_.wait_for(lock, std::chrono::milliseconds(1),
                              [this] { return !messages_.empty(); });
            taken.swap(messages_);
        }
        for (const Message& message : taken)
            Count(nullptr, message.id, message.wParam, message.lParam);
        return taken.size();
    }

private:
    struct Message {
        UINT id;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::mutex mutex_;
    std::condition_variable waiting_;
    std::deque<Message> messages_;
};

struct Figures {
    double medianNs, p99Ns;
    size_t refused;
};

// As an event loop does: sleep until the eventfd is readable, then pump.
unsigned waitAndPumpMessages() {
    pollfd waiting{MessageEventFd(), POLLIN, 0};
    poll(&waiting, 1, 1);
    return PumpMessages();
}

// Times batches of posts on this thread while another thread waits for them and pumps.
template <typename Post, typename Pump> Figures measure(size_t posts, Post post, Pump pump) {
    delivered.store(0);
    std::atomic<bool> posting{true};
    std::thread pumping([&] {
        while (posting.load(std::memory_order_relaxed)) pump();
        pump();
    });
    std::vector<double> batchNs;
    batchNs.reserve(posts / kBatch);
    size_t refused = 0;
    for (size_t done = 0; done + kBatch <= posts; done += kBatch) {
        const auto start = Clock::now();
        for (size_t i = 0; i < kBatch; ++i) refused += post(done + i) ? 0 : 1;
        batchNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                          double(kBatch));
        // Untimed: let the pump catch up, so that every batch meets a nearly empty queue.
        while (delivered.load(std::memory_order_acquire) < done + kBatch - refused)
            std::this_thread::yield();
    }
    posting.store(false);
    pumping.join();
    std::sort(batchNs.begin(), batchNs.end());
    return {batchNs[batchNs.size() / 2], batchNs[batchNs.size() * 99 / 100], refused};
}

} // namespace

int main(int argc, char** argv) {
    const size_t posts = argc > 1 ? size_t(std::atoll(argv[1])) : 2000000;
    WNDCLASSA windowClass;
    windowClass.windowProc = Count;
    windowClass.className = "PostCostBench";
    if (!RegisterClassA(&windowClass)) return 1;
    HWND window =
        CreateWindowExA(0, "PostCostBench", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!window) return 1;

    // The pump thread stands for the user-interface thread from here on.
    const Figures ours = measure(
        posts, [window](size_t i) { return PostMessageA(window, WM_USER, i, 0); },
        waitAndPumpMessages);
    LockedQueue locked;
    const Figures baseline = measure(
        posts,
        [&locked](size_t i) {
            locked.post(WM_USER, i, 0);
            return true;
        },
        [&locked] { return locked.waitAndPump(); });

    std::printf("PostMessageA  median %.1f ns  p99 %.1f ns  refused (queue full) %zu of %zu\n",
                ours.medianNs, ours.p99Ns, ours.refused, posts);
    std::printf("mutex+deque+cv median %.1f ns  p99 %.1f ns\n", baseline.medianNs, baseline.p99Ns);
    std::printf("ratio mutex+deque+cv/PostMessageA: median %.2fx  p99 %.2fx\n",
                baseline.medianNs / ours.medianNs, baseline.p99Ns / ours.p99Ns);
    DestroyWindow(window);
    return 0;
}
