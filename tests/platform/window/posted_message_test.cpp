/*
 * Tests posting from both ends: PostMessageA and PostNotice put messages in, PumpMessages hands
 * them to the recording procedure, and the tests compare what landed in the shared delivered
 * vector. Several tests post from other threads, but pumping stays on the test's own thread, so
 * delivered needs no lock. The notice fixture builds on the message fixture and adds one
 * PostedNotice that has to be withdrawn before the window goes.
 */
#include "allocation_counter.h"
#include "recording_window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <vector>

using namespace platform;

namespace {

bool readable(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    // The zero timeout makes poll report the state of this moment instead of waiting for a
    // message.
    return poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN);
}

class PostedMessageTest : public RecordingWindowTest {
protected:
    void SetUp() override {
        // The base drains and clears what an earlier test left behind, so delivered starts empty
        // for the new window.
        RecordingWindowTest::SetUp();
        window = make();
        ASSERT_NE(window, nullptr);
    }
    // Some tests have destroyed the window themselves by now; DestroyWindow then returns false,
    // which is ignored here.
    void TearDown() override { DestroyWindow(window); }
    HWND window = nullptr;
};

TEST_F(PostedMessageTest, ArriveOnlyWhenPumpedInPostingOrder) {
    HWND other = make();
    ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 10));
    ASSERT_TRUE(PostMessageA(other, WM_USER + 1, 2, 20));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 3, 30));
    EXPECT_TRUE(delivered.empty());

    EXPECT_EQ(PumpMessages(), 3u);
    ASSERT_EQ(delivered.size(), 3u);
    EXPECT_EQ(delivered[0].window, window);
    EXPECT_EQ(delivered[1].window, other);
    // The three posts differ in every field, so a swap would show: index 2 must be WM_USER + 2
    // with wParam 3 and lParam 30.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(delivered[i].message, WM_USER + i);
        EXPECT_EQ(delivered[i].wParam, i + 1);
        EXPECT_EQ(delivered[i].lParam, LPARAM(10 * (i + 1)));
    }
    EXPECT_EQ(PumpMessages(), 0u);
    DestroyWindow(other);
}

TEST_F(PostedMessageTest, MessagesPostedWhilePumpingAreHandledInTheSamePump) {
    // A lambda without captures can still name a static, which is how the procedure finds the
    // recording window.
    static HWND target;
    target = window;
    WNDCLASSA chaining;
    chaining.className = "ChainingClass";
    chaining.windowProc = [](HWND self, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
        // The chain ends at wParam 5, so the pump has a last message to reach.
        if (wParam < 5) PostMessageA(self, message, wParam + 1, 0);
        PostMessageA(target, message, wParam, 0);
        return 0;
    };
    ASSERT_NE(RegisterClassA(&chaining), 0);
    HWND chain =
        CreateWindowExA(0, "ChainingClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(PostMessageA(chain, WM_USER, 0, 0));
    // The chaining window handles wParam 0 to 5, which is six messages, and each of them posts one
    // to target: 6 + 6 = 12. Only the six for target are recorded.
    EXPECT_EQ(PumpMessages(), 12u);
    ASSERT_EQ(delivered.size(), 6u);
    for (size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i].wParam, i);
    DestroyWindow(chain);
    EXPECT_TRUE(UnregisterClassA("ChainingClass"));
}

TEST_F(PostedMessageTest, MessagesForADestroyedWindowAreDropped) {
    HWND doomed = make();
    ASSERT_TRUE(PostMessageA(doomed, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessageA(window, WM_USER, 2, 0));
    ASSERT_TRUE(PostMessageA(doomed, WM_USER, 3, 0));
    ASSERT_TRUE(DestroyWindow(doomed));
    // The slot is taken again at once: the old messages must still not reach it.
    HWND successor = make();

    // Of three queued messages, the two for the destroyed window are neither delivered nor
    // counted.
    EXPECT_EQ(PumpMessages(), 1u);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].wParam, 2u);
    DestroyWindow(successor);
}

TEST_F(PostedMessageTest, AWindowThatDestroysItselfGetsNothingMore) {
    ASSERT_TRUE(PostMessageA(window, kDestroySelf, 1, 0));
    ASSERT_TRUE(PostMessageA(window, WM_USER, 2, 0));
    // The second message was already queued when the first one destroyed the window, so it must be
    // dropped in the middle of this pump.
    EXPECT_EQ(PumpMessages(), 1u);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].message, kDestroySelf);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(PostedMessageTest, AFullQueueRefusesThePostAndLosesNothingQueued) {
    // The running count doubles as wParam, so every accepted message carries its place in the
    // queue and the check after the pump finds any loss or swap.
    unsigned accepted = 0;
    while (PostMessageA(window, WM_USER, accepted, 0)) ++accepted;
    EXPECT_GE(accepted, 1024u);
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));

    EXPECT_EQ(PumpMessages(), accepted);
    ASSERT_EQ(delivered.size(), accepted);
    for (unsigned i = 0; i < accepted; ++i) ASSERT_EQ(delivered[i].wParam, i);
    // The pump has emptied the queue, so posting works again.
    EXPECT_TRUE(PostMessageA(window, WM_USER, 0, 0));
}

class PostedNoticeTest : public PostedMessageTest {
protected:
    void SetUp() override {
        PostedMessageTest::SetUp();
        notice.window = window;
        notice.message = WM_USER + 7;
        notice.wParam = 1;
        notice.lParam = 2;
    }
    void TearDown() override {
        // Withdrawn while both the notice and its window still exist, since a test may end with
        // the notice waiting.
        WithdrawNotice(notice);
        PostedMessageTest::TearDown();
    }
    unsigned deliveredNotices() const {
        // Counts by message number, so the plain WM_USER messages that fill the queue are left
        // out.
        return unsigned(std::count_if(delivered.begin(), delivered.end(),
                                      [](const Delivered& d) { return d.message == WM_USER + 7; }));
    }
    PostedNotice notice;
};

TEST_F(PostedNoticeTest, ArrivesThroughAFullQueueOnceHoweverOftenPosted) {
    // Fills the queue to its first refusal, so the notice has to get through without a free place.
    unsigned accepted = 0;
    while (PostMessageA(window, WM_USER, 0, 0)) ++accepted;
    EXPECT_TRUE(PostNotice(notice));
    EXPECT_TRUE(PostNotice(notice));
    EXPECT_TRUE(readable(MessageEventFd()));
    // Two posts of the same waiting notice add one delivery, not two. It comes after the queued
    // messages, which is why back() below is the notice with the 1 and 2 from SetUp.
    EXPECT_EQ(PumpMessages(), accepted + 1);
    EXPECT_EQ(deliveredNotices(), 1u);
    EXPECT_EQ(delivered.back().wParam, 1u);
    EXPECT_EQ(delivered.back().lParam, 2);
    EXPECT_FALSE(readable(MessageEventFd()));
    // Delivered, it may be posted again.
    EXPECT_TRUE(PostNotice(notice));
    EXPECT_EQ(PumpMessages(), 1u);
    EXPECT_EQ(deliveredNotices(), 2u);
}

TEST_F(PostedNoticeTest, WithdrawnOrForAWindowThatIsGoneItNeverArrives) {
    ASSERT_TRUE(PostNotice(notice));
    WithdrawNotice(notice);
    EXPECT_EQ(PumpMessages(), 0u);
    HWND doomed = make();
    // The withdrawn notice is free to be aimed at another window and posted again.
    notice.window = doomed;
    ASSERT_TRUE(PostNotice(notice));
    ASSERT_TRUE(DestroyWindow(doomed));
    EXPECT_FALSE(PostNotice(notice)) << "a waiting notice, but the window is gone";
    EXPECT_EQ(PumpMessages(), 0u);
    EXPECT_TRUE(delivered.empty());
}

// Each thread posts its own notice again as soon as the pump has delivered
// it; a notice lost between a delivery and the next post would stop its thread.
TEST_F(PostedNoticeTest, NoticesPostedFromSeveralThreadsWhileThePumpRunsAllArrive) {
    constexpr unsigned kThreads = 4;
    constexpr unsigned kRounds = 2000;
    std::array<PostedNotice, kThreads> notices;
    for (unsigned i = 0; i < kThreads; ++i) {
        notices[i].window = window;
        notices[i].message = WM_USER + 8;
        notices[i].wParam = i;
    }
    std::array<std::atomic<unsigned>, kThreads> arrived{};
    std::atomic<unsigned> finished{0};
    std::vector<std::thread> posters;
    for (unsigned i = 0; i < kThreads; ++i) {
        posters.emplace_back([&, i] {
            for (unsigned round = 0; round < kRounds; ++round) {
                // The main thread only reads and counts; each thread posts just the notice at its
                // own index, whose wParam carries that index back to the counter.
                EXPECT_TRUE(PostNotice(notices[i]));
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                // The count equals round until this round's notice arrives: in round 0 the thread
                // waits for it to become 1. The time limit turns a lost notice into a failure
                // instead of a hang.
                while (arrived[i].load() == round && std::chrono::steady_clock::now() < limit)
                    std::this_thread::yield();
                if (arrived[i].load() != round + 1) {
                    ADD_FAILURE() << "notice " << i << " was lost in round " << round;
                    // Leaves only the loop, so finished is still raised and the pumping thread can
                    // end.
                    break;
                }
            }
            finished.fetch_add(1);
        });
    }
    // A thread finishes after its last notice has arrived or timed out, so no further pump is
    // needed after this loop.
    while (finished.load() < kThreads) {
        PumpMessages();
        for (const Delivered& d : delivered) arrived[d.wParam].fetch_add(1);
        // Cleared after counting, or the next turn would count the same deliveries again.
        delivered.clear();
    }
    for (std::thread& poster : posters) poster.join();
}

TEST_F(PostedMessageTest, TheEventFdIsReadableExactlyWhileMessagesWait) {
    const int fd = MessageEventFd();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readable(fd));
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_TRUE(readable(fd));
    PumpMessages();
    EXPECT_FALSE(readable(fd));
    // A refused post must not wake a reader of the descriptor.
    EXPECT_FALSE(PostMessageA(nullptr, WM_USER, 0, 0));
    EXPECT_FALSE(readable(fd));
}

TEST_F(PostedMessageTest, PostsFromSeveralThreadsAllArriveInPerThreadOrder) {
    constexpr unsigned kThreads = 4;
    constexpr unsigned kPerThread = 20000; // several laps of the queue
    std::atomic<unsigned> finished{0};
    std::vector<std::thread> posters;
    for (unsigned thread = 0; thread < kThreads; ++thread) {
        posters.emplace_back([this, thread, &finished] {
            for (unsigned sequence = 0; sequence < kPerThread;) {
                // The sequence moves on only when a post is accepted, so a refused number is tried
                // again and no gap arises.
                if (PostMessageA(window, WM_USER, thread, LPARAM(sequence)))
                    ++sequence;
                else
                    std::this_thread::yield(); // full: the pump is behind
            }
            finished.fetch_add(1, std::memory_order_release);
        });
    }
    while (finished.load(std::memory_order_acquire) < kThreads) PumpMessages();
    for (std::thread& poster : posters) poster.join();
    // The last thread may have posted and finished after the loop's final pump, so one more
    // collects the rest.
    PumpMessages();

    ASSERT_EQ(delivered.size(), kThreads * kPerThread);
    // Holds the next sequence number expected from each thread. Threads may interleave freely, but
    // within one thread the numbers must run 0, 1, 2 up to 19999.
    std::array<LPARAM, kThreads> next{};
    for (const Delivered& message : delivered) {
        ASSERT_LT(message.wParam, kThreads);
        ASSERT_EQ(message.lParam, next[message.wParam]) << "from thread " << message.wParam;
        ++next[message.wParam];
    }
}

TEST_F(PostedMessageTest, AWindowDestroyedWhileAnotherThreadPostsGetsNothingAfterwards) {
    std::atomic<bool> refused{false};
    std::thread poster([this, &refused] {
        // Posts until the window is seen gone; a full queue only means wait.
        while (!refused.load()) {
            // A post fails both for a full queue and for a window that is gone; IsWindow tells the
            // two apart.
            if (!PostMessageA(window, WM_USER, 0, 0) && !IsWindow(window)) refused.store(true);
        }
    });
    while (delivered.size() < 1000) PumpMessages();
    ASSERT_TRUE(DestroyWindow(window));
    const size_t deliveredBefore = delivered.size();
    // Joined before the pump, so that every late post is already in the queue when it is checked.
    poster.join();
    // A post that saw the window alive just before the destroy is still queued.
    EXPECT_EQ(PumpMessages(), 0u);
    EXPECT_EQ(delivered.size(), deliveredBefore);
}

TEST_F(PostedMessageTest, PostingNeverAllocatesOnThePostingThread) {
    if (!test::kCountsAllocations) GTEST_SKIP() << "the sanitizer owns operator new";
    // Starts at a value no run would produce, so the check cannot pass by default.
    size_t allocations = ~size_t(0);
    std::thread poster([this, &allocations] {
        // The counter is per thread, so both readings must be taken on the posting thread itself.
        const size_t before = test::allocationsOnThisThread();
        // 1000 posts stay below the 1024 places that the full-queue test asks for, so none is
        // refused and the pump must return 1000.
        for (unsigned i = 0; i < 1000; ++i) (void)PostMessageA(window, WM_USER, i, 0);
        (void)PostMessageA(nullptr, WM_USER, 0, 0);
        allocations = test::allocationsOnThisThread() - before;
    });
    poster.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(PumpMessages(), 1000u);

    // The counter itself works: the same thread allocating is seen.
    const size_t before = test::allocationsOnThisThread();
    auto held = std::make_unique<int>(1);
    EXPECT_EQ(test::allocationsOnThisThread() - before, 1u);
}

} // namespace
