#include "midi/sync/sync_link.h"

#include "midi/sync/sync_clock.h"

#include <algorithm>
#include <new>
#include <thread>

namespace {

// Shown while a smaller array cannot be had: no step reaches any port.
OutPort* gNoPorts[1] = {nullptr};

size_t CountPorts(OutPort* const* ports) {
    size_t count = 0;
    while (ports && ports[count]) ++count;
    return count;
}

// A copy of the array without the port, or null when memory is short.
OutPort** CopyWithout(OutPort* const* ports, size_t count, const OutPort* port) {
    auto* copy = new (std::nothrow) OutPort*[count]();
    if (copy) std::remove_copy(ports, ports + count, copy, port);
    return copy;
}

// Makes ports the array the steps walk; returns the one it replaced, which no
// step holds any more.
OutPort** Publish(SyncClock* clock, OutPort** ports) {
    OutPort** replaced = clock->linkedPorts.exchange(ports);
    SyncWaitForIdleStep(clock);
    return replaced;
}

void Release(OutPort** ports) {
    if (ports != gNoPorts) delete[] ports;
}

} // namespace

bool SyncLinkPort(SyncClock* clock, OutPort* port) {
    OutPort** ports = clock->linkedPorts.load();
    const size_t count = CountPorts(ports);
    auto* enlarged = new (std::nothrow) OutPort*[count + 2]();
    if (!enlarged) return false;
    std::copy(ports, ports + count, enlarged);
    enlarged[count] = port;
    Release(Publish(clock, enlarged));
    return true;
}

void SyncUnlinkPort(SyncClock* clock, OutPort* port) {
    OutPort** ports = clock->linkedPorts.load();
    const size_t count = CountPorts(ports);
    if (std::find(ports, ports + count, port) == ports + count) return;
    if (OutPort** smaller = CopyWithout(ports, count, port)) {
        Release(Publish(clock, smaller));
        return;
    }
    // No memory for a copy: hide every port while the array shrinks in place.
    (void)Publish(clock, gNoPorts);
    std::remove(ports, ports + count + 1, port);
    (void)Publish(clock, ports);
}

void SyncWaitForIdleStep(const SyncClock* clock) {
    // Whatever step began after the caller's store finds what it stored; only
    // the one in progress now can hold what was replaced.
    const uint32_t ended = clock->stepsEnded.load();
    while ((clock->flags.load() & kSyncStepInProgress) != 0 && clock->stepsEnded.load() == ended)
        std::this_thread::yield();
}

OutPort** SyncHidePort(SyncClock* clock, OutPort* port) {
    OutPort** ports = clock->linkedPorts.load();
    const size_t count = CountPorts(ports);
    if (std::find(ports, ports + count, port) == ports + count) return nullptr;
    OutPort** smaller = CopyWithout(ports, count, port);
    return Publish(clock, smaller ? smaller : gNoPorts);
}

void SyncRestorePorts(SyncClock* clock, OutPort** saved) {
    Release(Publish(clock, saved));
}
