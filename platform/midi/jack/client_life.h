#pragma once

// What libjack's threads reach of a port of ours: its cycles, the frame clock
// its server's events restart, and whether the server has gone. A port's
// close waits for libjack a bounded time only (client_close.h), so this part
// lives on, apart from the port, until jack_client_close has returned; from
// the close on, a cycle no longer reaches the port.

#include "platform/midi/jack/cycle_clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <thread>

namespace platform::jack_backend {

// How long a server may run no cycle before waits for it give up, and before
// the port calls it stalled (a stopped server, not a busy one).
inline constexpr int64_t kQuietNs = 250'000'000;
inline constexpr int64_t kStalledNs = 2'000'000'000;

template <typename Port> class ClientLife {
public:
    explicit ClientLife(Port& port) : port_(&port) {}

    CycleClock clock;
    std::atomic<bool> gone{false};

    // Before the client is activated: the port whose buffer a cycle empties
    // once the port has let go (an output's events would otherwise be read
    // again), and the moment from which a cycle is awaited.
    void clearsOnItsOwn(jack_port_t* port) noexcept { cleared_ = port; }
    void awaitCyclesFrom(int64_t monotonicNs) noexcept {
        lastCycleNs_.store(monotonicNs, std::memory_order_release);
    }

    // libjack's process callback, with the life as its argument: the port's
    // cycle, with when it began and how long after the one before.
    static int process(jack_nframes_t frames, void* self) {
        auto& life = *static_cast<ClientLife*>(self);
        const int64_t now = monotonicNowNs();
        const int64_t before = life.lastCycleNs_.exchange(now, std::memory_order_acq_rel);
        life.inside_.store(true, std::memory_order_seq_cst);
        if (Port* port = life.port_.load(std::memory_order_seq_cst)) {
            port->cycle(frames, now, before == 0 ? 0 : now - before);
        } else if (life.cleared_ != nullptr) {
            jack_midi_clear_buffer(jack_port_get_buffer(life.cleared_, frames));
        }
        life.inside_.store(false, std::memory_order_release);
        return 0;
    }

    // Any thread: no cycle has begun for `quietNs` (or since cycles were
    // first awaited). False once the server has gone: that is said by gone.
    [[nodiscard]] bool quietFor(int64_t quietNs) const noexcept {
        if (gone.load(std::memory_order_acquire)) return false;
        const int64_t last = lastCycleNs_.load(std::memory_order_acquire);
        return last != 0 && monotonicNowNs() - last >= quietNs;
    }

    // How long a close waits for libjack: a server that answers lets a
    // client go within milliseconds, or seconds on a loaded machine, and
    // another client opened meanwhile would wait for it anyway; one that has
    // run no cycle for a while has stopped, and may stay stopped for good.
    [[nodiscard]] std::chrono::milliseconds closeLimit() const noexcept {
        using namespace std::chrono_literals;
        return quietFor(kQuietNs) ? 100ms : 5s;
    }

    // Any thread but the process thread: from now on no cycle reaches the
    // port. Returns once none is inside it (a cycle never waits).
    void letGo() noexcept {
        port_.store(nullptr, std::memory_order_seq_cst);
        while (inside_.load(std::memory_order_seq_cst)) std::this_thread::yield();
    }

private:
    std::atomic<Port*> port_;
    std::atomic<bool> inside_{false};
    std::atomic<int64_t> lastCycleNs_{0};
    jack_port_t* cleared_ = nullptr;
};

} // namespace platform::jack_backend
