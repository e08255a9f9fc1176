/*
 * Keeps a mutex-guarded list of timers that run only when fireAll or fire is called, on the
 * calling thread. add and remove edit the list; firing looks a timer up by id, copies it under the
 * lock and calls the callback with the lock released. The on/off flag is separate from the list,
 * so switching it leaves existing timers live.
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
    TimerCallback callback;
    uintptr_t user;
};

struct Registry {
    std::atomic<bool> enabled{false};
    std::mutex mutex;
    std::vector<ManualTimer> timers; // in creation order
    uint32_t lastId = 0;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Returns a copy, since a pointer into the vector could dangle once the lock is released and
// another call adds or erases.
std::optional<ManualTimer> find(uint32_t timerId) {
    Registry& timers = registry();
    std::lock_guard lock(timers.mutex);
    for (const ManualTimer& timer : timers.timers)
        if (timer.id == timerId) return timer;
    return std::nullopt;
}

// The lock is not held during the callback, which may kill timers or make new ones.
bool fireIfLive(uint32_t timerId) {
    const std::optional<ManualTimer> timer = find(timerId);
    if (!timer) return false;
    timer->callback(timer->id, 0, timer->user, 0, 0);
    return true;
}

} // namespace

void enable(bool on) {
    registry().enabled.store(on);
}

bool enabled() {
    return registry().enabled.load();
}

unsigned fireAll() {
    // Ids are gathered first, so timers added by a callback wait for the next call, and one
    // removed before its turn is skipped and not counted.
    std::vector<uint32_t> ids;
    {
        Registry& timers = registry();
        std::lock_guard lock(timers.mutex);
        for (const ManualTimer& timer : timers.timers) ids.push_back(timer.id);
    }
    unsigned fired = 0;
    for (uint32_t id : ids)
        if (fireIfLive(id)) ++fired;
    return fired;
}

bool fire(uint32_t timerId) {
    return fireIfLive(timerId);
}

unsigned count() {
    Registry& timers = registry();
    std::lock_guard lock(timers.mutex);
    return unsigned(timers.timers.size());
}

uint32_t add(TimerCallback callback, uintptr_t user) {
    Registry& timers = registry();
    std::lock_guard lock(timers.mutex);
    constexpr uint32_t kIds = timer_limits::kManualIdBit;
    for (uint32_t step = 0; step < kIds; ++step) {
        // Ids run on from the last one and wrap within the low 15 bits: lastId 0 gives 0x8001, and
        // 0x7FFF gives 0x8000, still non-zero because of the high bit.
        const uint32_t id = timer_limits::kManualIdBit | ((timers.lastId + 1 + step) % kIds);
        const bool taken = std::any_of(timers.timers.begin(), timers.timers.end(),
                                       [id](const ManualTimer& timer) { return timer.id == id; });
        if (taken) continue;
        timers.lastId = id & (kIds - 1);
        timers.timers.push_back({id, callback, user});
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
