/*
 * Keeps timers that fire when told to instead of as real time passes. The registry holds them
 * together with manual time, which a fire moves on to the timer's due point and a wake leaves
 * alone. Passes over all timers list the ids first and look each one up again just before its
 * turn. Callbacks run on the caller's thread with the mutex released, from a copy of the timer.
 */
#include "platform/timer/manual_timer.h"

#include "platform/timer/manual_timer_registry.h"
#include "platform/timer/timer_limits.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::manual_timer {

namespace {

struct ManualTimer {
    uint32_t id;
    int64_t periodNs;
    TimerCallback callback;
    uintptr_t user;
    uint64_t fires = 0;
    bool wakePending = false;
};

struct Registry {
    std::atomic<bool> enabled{false};
    std::atomic<int64_t> nowNs{0};
    std::mutex mutex;
    std::vector<ManualTimer> timers; // in creation order
    // Kept without kManualIdBit. The search in add starts one past it, so an id just freed is not
    // handed out again at once.
    uint32_t lastId = 0;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Counts the fire and moves manual time on to it; none when the timer is gone.
std::optional<ManualTimer> countFire(uint32_t timerId) {
    Registry& timers = registry();
    std::lock_guard lock(timers.mutex);
    for (ManualTimer& timer : timers.timers) {
        if (timer.id != timerId) continue;
        ++timer.fires;
        // Fires are counted from zero, not from when the timer was added. The third fire of a 10
        // ms timer is at 30000000 ns; the first fire of a 25 ms timer after that is at 25000000
        // and leaves the clock where it is, so a fire never turns time back.
        const int64_t at = int64_t(timer.fires) * timer.periodNs;
        if (at > timers.nowNs.load()) timers.nowNs.store(at);
        return timer;
    }
    return std::nullopt;
}

// The lock is not held during the callback, which may kill timers or make new ones.
bool fireIfLive(uint32_t timerId) {
    const std::optional<ManualTimer> timer = countFire(timerId);
    if (!timer) return false;
    timer->callback(timer->id, TIMER_PERIOD, timer->user, 0, 0);
    return true;
}

std::vector<uint32_t> liveIds() {
    Registry& timers = registry();
    std::lock_guard lock(timers.mutex);
    std::vector<uint32_t> ids;
    for (const ManualTimer& timer : timers.timers) ids.push_back(timer.id);
    return ids;
}

} // namespace

void enable(bool on) {
    // Time starts again at 0, but timers already made stay, along with their fire counts.
    registry().nowNs.store(0);
    registry().enabled.store(on);
}

int64_t nowNs() {
    return registry().nowNs.load();
}

bool enabled() {
    return registry().enabled.load();
}

unsigned fireAll() {
    unsigned fired = 0;
    // A timer made by a callback waits for the next pass; one killed by a callback before its turn
    // is not found and not counted.
    for (uint32_t id : liveIds())
        if (fireIfLive(id)) ++fired;
    return fired;
}

unsigned fireWakes() {
    unsigned fired = 0;
    for (uint32_t id : liveIds()) {
        std::optional<ManualTimer> woken;
        {
            Registry& timers = registry();
            std::lock_guard lock(timers.mutex);
            for (ManualTimer& timer : timers.timers) {
                if (timer.id != id || !timer.wakePending) continue;
                // Cleared before the callback runs, so a wake asked for inside it stays pending
                // for the next call. Several wakes before one call count as one.
                timer.wakePending = false;
                woken = timer;
            }
        }
        if (!woken) continue;
        woken->callback(woken->id, TIMER_WAKE, woken->user, 0, 0);
        ++fired;
    }
    return fired;
}

bool wake(uint32_t timerId) {
    Registry& timers = registry();
    std::lock_guard lock(timers.mutex);
    for (ManualTimer& timer : timers.timers) {
        if (timer.id != timerId) continue;
        timer.wakePending = true;
        return true;
    }
    return false;
}

bool fire(uint32_t timerId) {
    return fireIfLive(timerId);
}

unsigned count() {
    Registry& timers = registry();
    std::lock_guard lock(timers.mutex);
    return unsigned(timers.timers.size());
}

uint32_t add(uint32_t periodMs, TimerCallback callback, uintptr_t user) {
    Registry& timers = registry();
    std::lock_guard lock(timers.mutex);
    constexpr uint32_t kIds = timer_limits::kManualIdBit;
    for (uint32_t step = 0; step < kIds; ++step) {
        // With lastId 4 and number 5 still in use, step 0 tries 5 and step 1 gives kManualIdBit |
        // 6. The bit keeps ids from being 0, which is left to say that all are taken.
        const uint32_t id = timer_limits::kManualIdBit | ((timers.lastId + 1 + step) % kIds);
        const bool taken = std::any_of(timers.timers.begin(), timers.timers.end(),
                                       [id](const ManualTimer& timer) { return timer.id == id; });
        if (taken) continue;
        timers.lastId = id & (kIds - 1);
        // Widened before multiplying: 5000 ms is 5000000000 ns, too much for 32 bits.
        timers.timers.push_back({id, int64_t(periodMs) * 1000000, callback, user});
        return id;
    }
    return 0;
}

bool remove(uint32_t timerId) {
    Registry& timers = registry();
    std::lock_guard lock(timers.mutex);
    const auto found =
        std::find_if(timers.timers.begin(), timers.timers.end(),
                     [timerId](const ManualTimer& timer) { return timer.id == timerId; });
    if (found == timers.timers.end()) return false;
    timers.timers.erase(found);
    return true;
}

} // namespace platform::manual_timer
