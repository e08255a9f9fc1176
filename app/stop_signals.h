#pragma once

// SIGINT and SIGTERM while a song plays headless. The handler only notes the
// signal and writes an eventfd that the play loop waits on; the dispositions
// found are put back when the object goes. The eventfd lives as long as the
// process: a handler still running on another thread never writes into a
// closed or reused descriptor.

#include <atomic>
#include <csignal>

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a signal came; -1 when there is none, and the loop's
    // timeout finds the signal instead.
    int Fd() const { return wakeFd_.load(); }
    // The signal that asked to stop, or 0.
    int Raised() const { return raised_.load(); }

private:
    static void Raise(int signal);

    // Atomics, not volatile sig_atomic_t: the signal may land on any thread,
    // not only the one that plays.
    static inline std::atomic<int> raised_{0};
    static inline std::atomic<int> wakeFd_{-1};
    static_assert(std::atomic<int>::is_always_lock_free);
    struct sigaction before_[2]{};
};

// "SIGINT" or "SIGTERM".
[[nodiscard]] const char* SignalName(int signal);
