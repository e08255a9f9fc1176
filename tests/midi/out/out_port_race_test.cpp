/*
 * Opens, feeds, resets and closes three ports over 60 rounds while another thread steps their
 * common clock without a pause. The main thread does the putting and pumping, so queue, buffers
 * and port array are in use from both sides. After each round every device must have received the
 * sixteen all-notes-off messages last.
 */
#include "out_port_fixture.h"
#include "platform/timer/manual_timer.h"

#include <atomic>
#include <thread>

using namespace platform;

namespace {

// A running clock whose steps run on a thread of their own, one after the
// other as fast as they can. It tells nobody about beats.
class SteppingClock {
public:
    SteppingClock() {
        manual_timer::enable(true);
        handle_ = SyncCreate(0, nullptr, kSyncInternal, 10);
        manual_timer::enable(false);
        SyncStart(handle_);
        // Started last, when the handle it uses is set and the clock is started.
        thread_ = std::thread([this] {
            while (!stop_.load()) SyncTick(handle_);
        });
    }
    // The thread is joined before the clock is stopped and destroyed, so no tick can reach a clock
    // that is gone.
    ~SteppingClock() {
        stop_.store(true);
        thread_.join();
        SyncStop(handle_);
        (void)SyncDestroy(handle_);
    }
    MidiHandle handle() const { return handle_; }
    SyncClock& clock() const { return *MidiRecordOf<SyncClock>(handle_); }

private:
    MidiHandle handle_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Offers 200 note-ons without note-offs and four sysex messages, at i = 0, 50, 100 and 150.
// Results are ignored because a full queue or missing credit may refuse some events.
void Feed(OutPort* port, int round) {
    for (int i = 0; i < 200; ++i) {
        const uint8_t note = uint8_t(40 + (i + round) % 40);
        (void)OutPortPut(MidiHandleOf(port), Event(i % 3, uint8_t(0x90 | i % 16), note, 100));
        if (i % 50 == 0) {
            for (const MidiEvent& byte : SysexMessage(0, 12))
                (void)OutPortPut(MidiHandleOf(port), byte);
        }
    }
}

bool EndsSilenced(uint32_t device) {
    const std::vector<uint32_t> messages = ShortMessagesOf(device);
    if (messages.size() < 16) return false;
    for (uint32_t channel = 0; channel < 16; ++channel) {
        // The order counts too: channel 5 must be 0x7BB5 in the sixth place from the start of the
        // tail. A late note after it would shift the tail.
        if (messages[messages.size() - 16 + channel] != (0x7BB0u | channel)) return false;
    }
    return true;
}

} // namespace

TEST_F(OutPortTest, ResetAndCloseWhileStepsDrainLeaveNothingSounding) {
    const uint32_t devices[] = {device_, virtual_midi::createOutput("Second"),
                                virtual_midi::createOutput("Third")};
    SteppingClock steps;
    for (int round = 0; round < 60; ++round) {
        OutPort* ports[3];
        for (int i = 0; i < 3; ++i) {
            ports[i] = MidiRecordOf<OutPort>(OutPortOpen(
                owner_, uint16_t(devices[i]), steps.handle(), kAppFlags & ~kPortRealTime));
            ASSERT_NE(ports[i], nullptr);
            Feed(ports[i], round);
        }
        Pump();
        // A different port is reset each round, while the other two go on draining.
        EXPECT_EQ(OutPortReset(MidiHandleOf(ports[round % 3])), 0);
        for (OutPort* port : ports) Feed(port, round);
        Pump();
        for (OutPort* port : ports) EXPECT_EQ(OutPortClose(MidiHandleOf(port)), 1);
        Pump();
        for (uint32_t device : devices) {
            EXPECT_TRUE(EndsSilenced(device)) << "round " << round << " device " << device;
            (void)virtual_midi::takeReceived(device);
        }
    }
    EXPECT_EQ(steps.clock().sysexInFlight.load(), 0);
}
