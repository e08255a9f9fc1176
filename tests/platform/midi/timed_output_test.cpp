// Messages sent for a later time, to outputs that cannot place them in time
// themselves: the output's sender thread hands each over at its time. These
// run in real time; bounds on lateness are loose, only to catch a message
// that never comes.

#include "platform/midi/midi_service.h"
#include "platform/midi/scheduled_sender.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace platform;
namespace vm = platform::virtual_midi;
using Sender = platform::midi_device::ScheduledSender;

constexpr int64_t kMs = 1000000;
// Far enough ahead that nothing leaves at its time while a test looks.
constexpr int64_t kLater = 3600 * 1000 * kMs;
// A message this late has been lost, not delayed.
constexpr int64_t kHangNs = 1000 * kMs;

constexpr uint32_t kNoteOn = 0x643C90;
constexpr uint32_t kNoteOff = 0x003C80;
constexpr uint32_t kNoteOnAtRest = 0x003E90; // velocity 0: a note-off
constexpr uint32_t kSustainOn = 0x7F40B0;
constexpr uint32_t kTimingClock = 0xF8;

class TimedOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        vm::useOnlyVirtualDevices();
        vm::removeAll();
        device = vm::createOutput("Timed");
        ASSERT_EQ(midiOutOpen(&handle, device, nullptr, 0, 0), MMSYSERR_NOERROR);
    }

    void TearDown() override {
        manual_timer::enable(false);
        if (handle != nullptr) {
            EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
        }
        vm::waitIdle();
        vm::removeAll();
    }

    // What has arrived once `count` messages have, or ten seconds have passed.
    std::vector<vm::ReceivedMessage> WaitFor(size_t count) {
        std::vector<vm::ReceivedMessage> all;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (all.size() < count && std::chrono::steady_clock::now() < limit) {
            for (auto& message : vm::takeReceived(device)) all.push_back(std::move(message));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return all;
    }

    static void ExpectOnTime(const vm::ReceivedMessage& message) {
        EXPECT_GE(message.receivedNs, message.dueNs) << "left before its time";
        EXPECT_LT(message.receivedNs - message.dueNs, kHangNs);
    }

    uint32_t device = 0;
    HMIDIOUT handle = nullptr;
};

TEST_F(TimedOutputTest, MessagesLeaveInTheOrderOfTheirTimesAndNeverBefore) {
    struct Timed {
        int64_t offsetMs;
        uint32_t message;
    };
    // In the order sent; those of one time leave in that order.
    const Timed sent[] = {{30, 0x011090}, {10, 0x021090}, {20, 0x031090}, {10, 0x041090},
                          {0, 0x051090},  {-5, 0x061090}, {20, 0x071090}, {10, 0x081090}};
    const std::vector<uint32_t> expected{0x061090, 0x051090, 0x021090, 0x041090,
                                         0x081090, 0x031090, 0x071090, 0x011090};
    // The order is only promised for messages all sent before the first was
    // due: a machine that stalls the sending thread longer gets a longer lead.
    for (int64_t leadMs = 50;; leadMs *= 2) {
        const int64_t base = timeGetTimeNs() + leadMs * kMs;
        for (const Timed& timed : sent) {
            ASSERT_EQ(midiOutShortMsgAt(handle, timed.message, base + timed.offsetMs * kMs),
                      MMSYSERR_NOERROR);
        }
        const bool sentInTime = timeGetTimeNs() < base - 5 * kMs;
        auto received = WaitFor(std::size(sent));
        ASSERT_EQ(received.size(), std::size(sent));
        for (const auto& message : received) ExpectOnTime(message);
        if (!sentInTime && leadMs < 5000) continue;
        std::vector<uint32_t> order;
        for (const auto& message : received) order.push_back(message.shortMessage);
        EXPECT_EQ(order, expected);
        break;
    }
    EXPECT_FALSE(midiOutHasScheduled(handle));
    EXPECT_EQ(midiOutSentEarly(handle), 0u);
}

TEST_F(TimedOutputTest, AMessageDueNowLeavesBeforeThoseWaitingForLater) {
    ASSERT_EQ(midiOutShortMsgAt(handle, kNoteOn, timeGetTimeNs() + kLater), MMSYSERR_NOERROR);
    EXPECT_TRUE(midiOutHasScheduled(handle));
    ASSERT_EQ(midiOutShortMsg(handle, kTimingClock), MMSYSERR_NOERROR);
    auto received = WaitFor(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].shortMessage, kTimingClock);
    ExpectOnTime(received[0]);
    EXPECT_TRUE(midiOutHasScheduled(handle));
}

// A key due now, while the accompaniment before it is still being handed to
// a slow output, goes after it, and its sender does not wait.
TEST_F(TimedOutputTest, AMessageDueNowWaitsForAnEarlierOneStillLeaving) {
    vm::holdSends(device, true);
    ASSERT_EQ(midiOutShortMsgAt(handle, kNoteOn, timeGetTimeNs() + kMs), MMSYSERR_NOERROR);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (vm::heldSenders(device) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(vm::heldSenders(device), 1u) << "the sender thread never reached the output";
    // Lets go in the end should the send below wait for the output itself.
    std::atomic<bool> returned{false};
    std::thread releaser([this, &returned] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!returned && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        vm::holdSends(device, false);
    });

    ASSERT_EQ(midiOutShortMsg(handle, kTimingClock), MMSYSERR_NOERROR);
    EXPECT_EQ(vm::heldSenders(device), 1u) << "the later message went to the output itself";
    EXPECT_TRUE(vm::receivedBy(device).empty());
    returned = true;
    releaser.join();

    std::vector<uint32_t> order;
    for (const auto& message : WaitFor(2)) order.push_back(message.shortMessage);
    EXPECT_EQ(order, (std::vector<uint32_t>{kNoteOn, kTimingClock}));
}

TEST_F(TimedOutputTest, RefusesWhatAShortMessageCannotCarry) {
    EXPECT_EQ(midiOutShortMsg(handle, 0x3C), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutShortMsgAt(handle, 0xF0, timeGetTimeNs() + kLater), MMSYSERR_ERROR);
    EXPECT_FALSE(midiOutHasScheduled(handle));
    EXPECT_TRUE(vm::receivedBy(device).empty());
}

TEST_F(TimedOutputTest, CancelSendsWaitingNoteOffsAtOnceAndDropsTheRest) {
    const int64_t due = timeGetTimeNs() + kLater;
    for (uint32_t message : {kNoteOn, kNoteOff, kSustainOn, kNoteOnAtRest}) {
        ASSERT_EQ(midiOutShortMsgAt(handle, message, due), MMSYSERR_NOERROR);
    }
    EXPECT_TRUE(midiOutHasScheduled(handle));
    ASSERT_EQ(midiOutCancelScheduled(handle), MMSYSERR_NOERROR);

    // By the time the cancel returns.
    std::vector<uint32_t> order;
    for (const auto& message : vm::takeReceived(device)) order.push_back(message.shortMessage);
    EXPECT_EQ(order, (std::vector<uint32_t>{kNoteOff, kNoteOnAtRest}));
    EXPECT_FALSE(midiOutHasScheduled(handle));
    EXPECT_EQ(midiOutSentEarly(handle), 0u);
    // Nothing dropped comes later: the next message is the next to arrive.
    ASSERT_EQ(midiOutShortMsg(handle, kTimingClock), MMSYSERR_NOERROR);
    auto next = WaitFor(1);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].shortMessage, kTimingClock);
}

// A MIDI stop and the reset right after it: the stop waits behind a message
// the slow output still takes, and is due, so the cancel lets it go.
TEST_F(TimedOutputTest, CancelDropsOnlyWhatWaitsForALaterTime) {
    constexpr uint32_t kMidiStop = 0xFC;
    vm::holdSends(device, true);
    ASSERT_EQ(midiOutShortMsgAt(handle, kTimingClock, timeGetTimeNs() + kMs), MMSYSERR_NOERROR);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (vm::heldSenders(device) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(vm::heldSenders(device), 1u) << "the sender thread never reached the output";
    ASSERT_EQ(midiOutShortMsg(handle, kMidiStop), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsgAt(handle, kNoteOn, timeGetTimeNs() + kLater), MMSYSERR_NOERROR);
    // The cancel is asked while the output is still held.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        vm::holdSends(device, false);
    });
    ASSERT_EQ(midiOutCancelScheduled(handle), MMSYSERR_NOERROR);
    releaser.join();

    std::vector<uint32_t> order;
    for (const auto& message : vm::takeReceived(device)) order.push_back(message.shortMessage);
    EXPECT_EQ(order, (std::vector<uint32_t>{kTimingClock, kMidiStop}));
    EXPECT_FALSE(midiOutHasScheduled(handle));
}

TEST_F(TimedOutputTest, ResetAndCloseLeaveNoWaitingNoteToSoundAfterThem) {
    struct Case {
        const char* name;
        MMRESULT (*silence)(HMIDIOUT);
    } cases[] = {{"reset", &midiOutReset}, {"close", &midiOutClose}};
    // In this order, on one open device.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t due = timeGetTimeNs() + kLater;
        ASSERT_EQ(midiOutShortMsgAt(handle, kNoteOn, due), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutShortMsgAt(handle, kNoteOff, due), MMSYSERR_NOERROR);
        ASSERT_EQ(c.silence(handle), MMSYSERR_NOERROR);
        auto received = vm::takeReceived(device);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].shortMessage, kNoteOff);
        if (c.silence == &midiOutClose) handle = nullptr;
    }
    EXPECT_EQ(vm::resetCount(device), 1u);
}

TEST_F(TimedOutputTest, AFloodBeyondTheQueuesIsDeliveredAndCountedAsEarly) {
    // Note-offs, all due much later: what finds no room leaves early, and the
    // cancel lets the held ones go.
    constexpr uint32_t kFlood = Sender::kQueued + Sender::kHeld + 1000;
    const int64_t due = timeGetTimeNs() + kLater;
    for (uint32_t n = 0; n < kFlood; ++n) {
        ASSERT_EQ(midiOutShortMsgAt(handle, 0x80 | (n % 128) << 8 | (n / 128) << 16, due),
                  MMSYSERR_NOERROR);
    }
    ASSERT_EQ(midiOutCancelScheduled(handle), MMSYSERR_NOERROR);

    std::set<uint32_t> distinct;
    for (const auto& message : vm::takeReceived(device)) distinct.insert(message.shortMessage);
    EXPECT_EQ(distinct.size(), kFlood);
    // Between a full store and a full queue the sender held this many back.
    const uint64_t early = midiOutSentEarly(handle);
    EXPECT_GE(early, kFlood - Sender::kHeld);
    EXPECT_LE(early, kFlood - Sender::kQueued);
}

TEST_F(TimedOutputTest, TwoSendersLoseNothingAndKeepTheirOwnOrder) {
    // Fewer than the queue holds, so that none can leave early however long
    // the sender thread is kept waiting.
    constexpr uint32_t kEach = 400;
    static_assert(2 * kEach < Sender::kQueued);
    // One sends everything due now, the other a little later, so that the
    // first finds messages waiting as often as not.
    auto send = [this](uint32_t status, int64_t leadNs) {
        for (uint32_t n = 0; n < kEach; ++n) {
            const uint32_t message = status | (n % 128) << 8 | (n / 128) << 16;
            ASSERT_EQ(midiOutShortMsgAt(handle, message, timeGetTimeNs() + leadNs),
                      MMSYSERR_NOERROR);
        }
    };
    std::thread now(send, 0x90, 0);
    std::thread later(send, 0x91, kMs);
    now.join();
    later.join();

    auto received = WaitFor(2 * kEach);
    ASSERT_EQ(received.size(), 2 * kEach);
    uint32_t next[2] = {0, 0};
    for (const auto& message : received) {
        const uint32_t sender = (message.shortMessage & 0xFF) - 0x90;
        ASSERT_LT(sender, 2u);
        const uint32_t n = (message.shortMessage >> 8 & 0x7F) | (message.shortMessage >> 16) * 128;
        EXPECT_EQ(n, next[sender]++);
        ExpectOnTime(message);
    }
    EXPECT_FALSE(midiOutHasScheduled(handle));
}

TEST_F(TimedOutputTest, ManualTimingSendsAtOnceWithTheTimeGiven) {
    manual_timer::enable(true);
    const int64_t now = timeGetTimeNs();
    struct Case {
        uint32_t message;
        int64_t dueNs;
    } cases[] = {{kNoteOn, now + kLater}, {kNoteOff, now}, {kSustainOn, now - 5 * kMs}};
    for (const Case& c : cases) {
        ASSERT_EQ(midiOutShortMsgAt(handle, c.message, c.dueNs), MMSYSERR_NOERROR);
        EXPECT_FALSE(midiOutHasScheduled(handle));
        auto received = vm::takeReceived(device);
        ASSERT_EQ(received.size(), 1u) << "not there by the time the call returned";
        EXPECT_EQ(received[0].shortMessage, c.message);
        EXPECT_EQ(received[0].dueNs, c.dueNs);
        EXPECT_EQ(received[0].receivedNs, now);
    }
    ASSERT_EQ(midiOutShortMsg(handle, kTimingClock), MMSYSERR_NOERROR);
    auto received = vm::takeReceived(device);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].dueNs, now);
}

} // namespace
