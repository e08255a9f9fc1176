#include "platform/midi/scheduled_sender.h"

#include "platform/midi/short_message.h"

#include <algorithm>
#include <climits>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform::midi_device {

namespace {

// The timer thread's: what leaves here leaves at the time the timer meant.
constexpr int kRealTimePriority = 40;

int64_t monotonicNs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void takeRealTimePriority() noexcept {
    // One-nanosecond slack keeps the kernel from gathering our wake-ups with others'.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param priority{};
    priority.sched_priority = kRealTimePriority;
    // Refused without the right to real-time scheduling: messages then leave
    // at normal priority, a little less punctual.
    [[maybe_unused]] const int refused =
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
}

uint32_t* futexWord(std::atomic<uint32_t>& word) noexcept {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return reinterpret_cast<uint32_t*>(&word);
}

// While the word holds `expected`; until `deadline` on CLOCK_MONOTONIC when
// there is one (FUTEX_WAIT_BITSET takes it as absolute).
void futexWait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* deadline) noexcept {
    (void)syscall(SYS_futex, futexWord(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
                  deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWake(std::atomic<uint32_t>& word, int sleepers) noexcept {
    (void)syscall(SYS_futex, futexWord(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, sleepers, nullptr,
                  nullptr, 0);
}

bool isNoteOff(uint32_t message) noexcept {
    const uint32_t kind = message & 0xF0;
    const uint32_t velocity = message >> 16 & 0x7F;
    return kind == 0x80 || (kind == 0x90 && velocity == 0);
}

} // namespace

std::unique_ptr<ScheduledSender>
ScheduledSender::start(midi_backend::OutputConnection& connection) {
    return std::unique_ptr<ScheduledSender>(new ScheduledSender(connection));
}

ScheduledSender::ScheduledSender(midi_backend::OutputConnection& connection)
    : connection_(connection) {
    thread_ = std::thread([this] { run(); });
}

ScheduledSender::~ScheduledSender() {
    stopping_.store(true, std::memory_order_seq_cst);
    wakeSender();
    thread_.join();
}

bool ScheduledSender::send(uint32_t message, int64_t dueNs) noexcept {
    if (midi_backend::shortMessageLength(static_cast<uint8_t>(message)) == 0) return false;
    // Nothing waits that ought to leave first. The acquire pairs with the
    // sender thread's count after its last send.
    if (dueNs <= monotonicNs() && waiting_.load(std::memory_order_acquire) == 0) {
        return connection_.sendShortAt(message, dueNs);
    }
    waiting_.fetch_add(1, std::memory_order_acq_rel);
    Timed timed{message, dueNs};
    if (!queued_.push(timed)) {
        waiting_.fetch_sub(1, std::memory_order_release);
        countIfEarly(dueNs);
        return connection_.sendShortAt(message, dueNs);
    }
    wakeSender();
    return true;
}

void ScheduledSender::cancel() noexcept {
    const uint32_t ticket = cancelsAsked_.fetch_add(1, std::memory_order_seq_cst) + 1;
    wakeSender();
    for (uint32_t done = cancelsDone_.load(std::memory_order_acquire);
         static_cast<int32_t>(ticket - done) > 0;
         done = cancelsDone_.load(std::memory_order_acquire)) {
        futexWait(cancelsDone_, done, nullptr);
    }
}

bool ScheduledSender::holdsAny() const noexcept {
    return waiting_.load(std::memory_order_acquire) != 0;
}

uint64_t ScheduledSender::sentEarly() const noexcept {
    return sentEarly_.load(std::memory_order_relaxed);
}

void ScheduledSender::run() noexcept {
    takeRealTimePriority();
    for (;;) {
        // Cleared before the looks below: whatever comes after them finds the
        // word clear and ends the sleep; the fence keeps the looks after it.
        woken_.store(0, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        // The time is read before the queue is taken, so that whatever was
        // sent by then is held when the due ones leave, and leaves in order.
        const int64_t now = monotonicNs();
        takeQueued();
        answerCancels();
        if (stopping_.load(std::memory_order_acquire)) break;
        sendDue(now);
        sleepUntilDueOrWoken();
    }
    cancelWaiting();
}

void ScheduledSender::wakeSender() noexcept {
    // One wake per look of the sender thread: the senders after the first find
    // the word set and make no call.
    if (woken_.exchange(1, std::memory_order_seq_cst) == 0) futexWake(woken_, 1);
}

void ScheduledSender::sleepUntilDueOrWoken() noexcept {
    if (heldCount_ == 0) {
        futexWait(woken_, 0, nullptr);
        return;
    }
    const int64_t dueNs = held_[0].dueNs;
    const timespec deadline{time_t(dueNs / 1000000000), long(dueNs % 1000000000)};
    futexWait(woken_, 0, &deadline);
}

void ScheduledSender::takeQueued() noexcept {
    queued_.drain([this](const Timed& timed) { hold(timed); });
}

void ScheduledSender::hold(const Timed& timed) noexcept {
    Held entry{timed.dueNs, nextOrder_++, timed.message};
    if (heldCount_ < kHeld) {
        pushHeld(entry);
        return;
    }
    // No room: the earliest of them all leaves now, so that what leaves
    // early still leaves in order.
    if (held_[0].dueNs <= entry.dueNs) {
        const Held earliest = popEarliest();
        pushHeld(entry);
        entry = earliest;
    }
    countIfEarly(entry.dueNs);
    deliver(entry.message, entry.dueNs);
}

void ScheduledSender::sendDue(int64_t nowNs) noexcept {
    while (heldCount_ > 0 && held_[0].dueNs <= nowNs) {
        const Held due = popEarliest();
        deliver(due.message, due.dueNs);
    }
}

void ScheduledSender::answerCancels() noexcept {
    const uint32_t asked = cancelsAsked_.load(std::memory_order_acquire);
    if (asked == cancelsDone_.load(std::memory_order_relaxed)) return;
    cancelWaiting();
    cancelsDone_.store(asked, std::memory_order_release);
    futexWake(cancelsDone_, INT_MAX);
}

void ScheduledSender::cancelWaiting() noexcept {
    const int64_t now = monotonicNs();
    while (heldCount_ > 0) {
        const Held held = popEarliest();
        release(held.message, held.dueNs, now);
    }
    queued_.drain([this, now](const Timed& timed) { release(timed.message, timed.dueNs, now); });
}

void ScheduledSender::release(uint32_t message, int64_t dueNs, int64_t nowNs) noexcept {
    // Only what waits for a later time is cancelled (a stop sent just before
    // the reset that follows it still leaves), and a note-off dropped would
    // leave its note sounding.
    if (dueNs <= nowNs) {
        deliver(message, dueNs);
        return;
    }
    if (isNoteOff(message)) (void)connection_.sendShort(message);
    waiting_.fetch_sub(1, std::memory_order_release);
}

bool ScheduledSender::leavesLater(const Held& a, const Held& b) noexcept {
    return a.dueNs != b.dueNs ? a.dueNs > b.dueNs : a.order > b.order;
}

void ScheduledSender::pushHeld(const Held& held) noexcept {
    held_[heldCount_++] = held;
    std::push_heap(held_.begin(), held_.begin() + heldCount_, leavesLater);
}

ScheduledSender::Held ScheduledSender::popEarliest() noexcept {
    std::pop_heap(held_.begin(), held_.begin() + heldCount_, leavesLater);
    return held_[--heldCount_];
}

void ScheduledSender::deliver(uint32_t message, int64_t dueNs) noexcept {
    (void)connection_.sendShortAt(message, dueNs);
    // After the send: a message sent at once on another thread once nothing
    // waits leaves after this one.
    waiting_.fetch_sub(1, std::memory_order_release);
}

void ScheduledSender::countIfEarly(int64_t dueNs) noexcept {
    if (dueNs > monotonicNs()) sentEarly_.fetch_add(1, std::memory_order_relaxed);
}

} // namespace platform::midi_device
