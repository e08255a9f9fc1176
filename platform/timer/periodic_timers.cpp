#include "platform/timer/periodic_timers.h"

#include "platform/timer/timer_limits.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform::periodic_timers {

namespace {

constexpr int64_t kNanosecondsPerMs = 1000000;
// Long sleeps are cut into pieces of this length so that a stop never waits long.
constexpr int64_t kLongestSleepNs = 20 * kNanosecondsPerMs;
// Above the ordinary audio threads' priorities of a desktop, below the kernel's.
constexpr int kRealTimePriority = 40;

enum SlotState : uint32_t {
    kFree,
    kRunning,
    kStoppedByOwner, // the thread that stops it joins the timer thread
    kStoppedByItself // the callback stopped it: the timer thread detaches and frees the slot
};

struct TimerSlot {
    std::atomic<uint32_t> state{kFree};
    uint32_t id = 0;
    int64_t periodNs = 0;
    // Deadlines count from the call that made the timer, not from when its
    // thread first runs.
    int64_t firstDeadlineNs = 0;
    TimerCallback callback = nullptr;
    uintptr_t user = 0;
    pthread_t thread{};
    // 1 while a wake is asked for; the timer thread sleeps on it as a futex,
    // so that a wake (or a stop) ends the sleep at once.
    std::atomic<uint32_t> wakeAsked{0};
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

constexpr size_t kSlots = 16;

struct Timers {
    std::mutex mutex; // never taken by a timer thread
    std::array<TimerSlot, kSlots> slots;
    uint32_t lastId = 0;
};

Timers& timers() {
    static Timers instance;
    return instance;
}

thread_local TimerSlot* currentSlot = nullptr;

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint32_t* futexWord(std::atomic<uint32_t>& word) {
    return reinterpret_cast<uint32_t*>(&word);
}

// Until wakeNs on CLOCK_MONOTONIC, or until a wake is asked for.
void sleepUntil(TimerSlot& slot, int64_t wakeNs) {
    const timespec deadline{time_t(wakeNs / 1000000000), long(wakeNs % 1000000000)};
    // An absolute timeout on CLOCK_MONOTONIC: FUTEX_WAIT_BITSET without
    // FUTEX_CLOCK_REALTIME.
    (void)syscall(SYS_futex, futexWord(slot.wakeAsked), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, 0,
                  &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void wakeSleeper(TimerSlot& slot) {
    slot.wakeAsked.store(1, std::memory_order_release);
    (void)syscall(SYS_futex, futexWord(slot.wakeAsked), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr,
                  nullptr, 0);
}

bool running(const TimerSlot& slot) {
    return slot.state.load(std::memory_order_acquire) == kRunning;
}

enum class Woken { AtDeadline, ByWake, Stopped };

Woken sleepToDeadline(TimerSlot& slot, int64_t deadlineNs) {
    for (int64_t now = monotonicNs(); now < deadlineNs && running(slot); now = monotonicNs()) {
        if (slot.wakeAsked.exchange(0, std::memory_order_acq_rel) != 0) return Woken::ByWake;
        sleepUntil(slot, deadlineNs - now > kLongestSleepNs ? now + kLongestSleepNs : deadlineNs);
    }
    return running(slot) ? Woken::AtDeadline : Woken::Stopped;
}

void takeTimerPriority() {
    // One-nanosecond slack keeps the kernel from gathering our wake-ups with others'.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param priority{};
    priority.sched_priority = kRealTimePriority;
    // Refused without the right to real-time scheduling: the timer then runs at
    // normal priority, a little less punctual.
    [[maybe_unused]] const int refused =
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}

void* runTimer(void* argument) {
    TimerSlot& slot = *static_cast<TimerSlot*>(argument);
    currentSlot = &slot;
    takeTimerPriority();
    const int64_t periodNs = slot.periodNs;
    int64_t deadline = slot.firstDeadlineNs;
    uintptr_t periods = 1;
    for (Woken woken; (woken = sleepToDeadline(slot, deadline)) != Woken::Stopped;) {
        if (woken == Woken::ByWake) {
            slot.callback(slot.id, TIMER_WAKE, slot.user, 0, 0);
            continue;
        }
        slot.callback(slot.id, TIMER_PERIOD, slot.user, periods, 0);
        deadline += periodNs;
        periods = 1;
        // After a late wake-up the missed deadlines are dropped, not caught up
        // in a burst: the next call says how many periods it stands for.
        const int64_t now = monotonicNs();
        if (now >= deadline) {
            const int64_t missed = (now - deadline) / periodNs + 1;
            deadline += missed * periodNs;
            periods += uintptr_t(missed);
        }
    }
    if (slot.state.load(std::memory_order_acquire) == kStoppedByItself) {
        pthread_detach(pthread_self());
        slot.state.store(kFree, std::memory_order_release); // the last touch of the slot
    }
    return nullptr;
}

uint32_t nextFreeId(const Timers& table) {
    constexpr uint32_t kIds = timer_limits::kManualIdBit;
    for (uint32_t step = 0; step < kIds; ++step) {
        const uint32_t id = (table.lastId + 1 + step) % kIds;
        if (id == 0) continue;
        bool taken = false;
        for (const TimerSlot& slot : table.slots)
            taken |= slot.state.load(std::memory_order_acquire) != kFree && slot.id == id;
        if (!taken) return id;
    }
    return 0;
}

TimerSlot* findLive(Timers& table, uint32_t timerId) {
    for (TimerSlot& slot : table.slots)
        if (slot.state.load(std::memory_order_acquire) != kFree && slot.id == timerId) return &slot;
    return nullptr;
}

void waitUntilFree(const TimerSlot& slot) {
    while (slot.state.load(std::memory_order_acquire) != kFree) sched_yield();
}

} // namespace

uint32_t start(uint32_t periodMs, TimerCallback callback, uintptr_t user) {
    Timers& table = timers();
    std::lock_guard lock(table.mutex);
    TimerSlot* free = nullptr;
    for (TimerSlot& slot : table.slots)
        if (!free && slot.state.load(std::memory_order_acquire) == kFree) free = &slot;
    const uint32_t id = nextFreeId(table);
    if (!free || id == 0) return 0;
    free->id = id;
    free->periodNs = int64_t(periodMs) * kNanosecondsPerMs;
    free->firstDeadlineNs = monotonicNs() + free->periodNs;
    free->callback = callback;
    free->user = user;
    free->wakeAsked.store(0, std::memory_order_relaxed);
    free->state.store(kRunning, std::memory_order_release);
    if (pthread_create(&free->thread, nullptr, runTimer, free) != 0) {
        free->state.store(kFree, std::memory_order_release);
        return 0;
    }
    table.lastId = id;
    return id;
}

bool stop(uint32_t timerId) {
    // From the callback itself: no lock and no wait, the thread ends on its own.
    if (TimerSlot* own = currentSlot; own && own->id == timerId) {
        uint32_t expected = kRunning;
        return own->state.compare_exchange_strong(expected, kStoppedByItself,
                                                  std::memory_order_acq_rel) ||
               expected == kStoppedByOwner;
    }
    Timers& table = timers();
    std::lock_guard lock(table.mutex);
    TimerSlot* slot = findLive(table, timerId);
    if (!slot) return false;
    uint32_t expected = kRunning;
    if (slot->state.compare_exchange_strong(expected, kStoppedByOwner, std::memory_order_acq_rel)) {
        wakeSleeper(*slot);
        pthread_join(slot->thread, nullptr);
        slot->state.store(kFree, std::memory_order_release);
    } else {
        waitUntilFree(*slot); // its callback is stopping it: wait until that call is over
    }
    return true;
}

bool wake(uint32_t timerId) {
    // No lock: a real-time thread may ask. The slots live as long as the
    // program, so a timer stopping meanwhile costs at most one needless wake.
    for (TimerSlot& slot : timers().slots) {
        if (slot.state.load(std::memory_order_acquire) == kRunning && slot.id == timerId) {
            wakeSleeper(slot);
            return true;
        }
    }
    return false;
}

} // namespace platform::periodic_timers
