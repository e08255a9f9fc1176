#pragma once

// Hands an output that cannot place messages in time each short message at
// its due time, from a thread of its own.

#include "platform/midi/midi_backend.h"
#include "platform/mpsc_ring.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace platform::midi_device {

class ScheduledSender {
public:
    // Messages handed over and not yet taken by the sender thread.
    static constexpr size_t kQueued = 1024;
    // Messages the sender thread holds for their time.
    static constexpr size_t kHeld = 4096;

    // Throws std::system_error when the thread cannot be started, and
    // std::bad_alloc.
    [[nodiscard]] static std::unique_ptr<ScheduledSender>
    start(midi_backend::OutputConnection& connection);

    // As cancel(), then the thread ends. No sender may be inside send().
    ~ScheduledSender();
    ScheduledSender(const ScheduledSender&) = delete;
    ScheduledSender& operator=(const ScheduledSender&) = delete;

    // Sends at once from the calling thread when the time has come and
    // nothing waits, so that a message due now does not wait for a wake;
    // otherwise the sender thread sends it at dueNs (CLOCK_MONOTONIC). A full
    // queue sends it at once. False when the message is not one a short
    // message carries, or the connection refused it. Any thread, two at once
    // included; never blocks or allocates.
    [[nodiscard]] bool send(uint32_t message, int64_t dueNs) noexcept;
    // Waiting note-offs leave at once, and what is due by now; the rest is
    // dropped. Returns when the sender thread has done it. Any thread but
    // the real-time ones.
    void cancel() noexcept;
    [[nodiscard]] bool holdsAny() const noexcept;
    // Messages that left before their time because there was no room to
    // keep them.
    [[nodiscard]] uint64_t sentEarly() const noexcept;

private:
    explicit ScheduledSender(midi_backend::OutputConnection& connection);

    struct Timed {
        uint32_t message = 0;
        int64_t dueNs = 0;
    };
    struct Held {
        int64_t dueNs = 0;
        uint64_t order = 0; // keeps messages of one time in the order they were sent
        uint32_t message = 0;
    };

    void run() noexcept;
    void wakeSender() noexcept;
    void sleepUntilDueOrWoken() noexcept;
    void takeQueued() noexcept;
    void hold(const Timed& timed) noexcept;
    void sendDue(int64_t nowNs) noexcept;
    void answerCancels() noexcept;
    void cancelWaiting() noexcept;
    // What cancel does with a message still waiting.
    void release(uint32_t message, int64_t dueNs, int64_t nowNs) noexcept;
    // The heap's order: the message that leaves first is at its top.
    static bool leavesLater(const Held& a, const Held& b) noexcept;
    void pushHeld(const Held& held) noexcept;
    Held popEarliest() noexcept;
    void deliver(uint32_t message, int64_t dueNs) noexcept;
    void countIfEarly(int64_t dueNs) noexcept;

    midi_backend::OutputConnection& connection_;
    MpscRing<Timed, kQueued> queued_;
    // A min-heap on (dueNs, order); the sender thread's alone.
    std::array<Held, kHeld> held_{};
    size_t heldCount_ = 0;
    uint64_t nextOrder_ = 0;
    // Messages queued or held and not yet sent or dropped.
    std::atomic<uint32_t> waiting_{0};
    std::atomic<uint64_t> sentEarly_{0};
    // 1 once something for the sender thread has come since it last looked;
    // it sleeps on the word as a futex.
    std::atomic<uint32_t> woken_{0};
    std::atomic<uint32_t> cancelsAsked_{0};
    std::atomic<uint32_t> cancelsDone_{0}; // a futex for those who asked
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace platform::midi_device
