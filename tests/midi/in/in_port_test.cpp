/*
 * Drives an input port through a virtual device and inspects the port's own record. A test opens
 * the port for an owner window, starts it and delivers short or long messages. Short ones pass the
 * filter into a ring queue, while long ones fill buffers that the port lists as returned. A sync
 * clock, when given, supplies the time stamps. Closing finishes only when the owner's messages are
 * pumped, so the record may be read until then and not after.
 */
#include "midi/in/in_port.h"
#include "midi/in/in_port_wnd.h"
#include "midi/messages.h"
#include "midi/out/out_port.h"
#include "midi/sync/sync_clock.h"
#include "platform/midi/virtual_midi.h"
#include "platform/timer/timer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace platform;
namespace vm = platform::virtual_midi;

namespace {

// The low byte, 0x20, is the number of system-exclusive buffers, 32; a test below opens with
// 0x13300 to get none.
constexpr uint32_t kApplicationFlags = 0x13320;
// Packed with the status in the low byte: 0x90, then data bytes 0x3C and 0x64.
constexpr uint32_t kNoteOn = 0x643C90;

// Records what the port tells its owner.
class OwnerWnd : public CWnd {
public:
    std::vector<UINT> messages;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Tests compare this whole list, so an unexpected extra notice fails them just as a
        // lacking one does.
        messages.push_back(message);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class InPortTest : public testing::Test {
protected:
    // Nothing in the teardown unregisters the window class, so the result of registering it again
    // for the next test is ignored.
    void SetUp() override {
        vm::useOnlyVirtualDevices();
        (void)InPortRegisterClass();
        device_ = vm::createInput("in port test");
        ASSERT_TRUE(owner_.Create("owner", 0, nullptr));
    }
    // A port still open is closed while its device and its owner window exist, since closing needs
    // both.
    void TearDown() override {
        if (port_) Close();
        vm::removeAll();
    }

    // The fixture remembers one port only. Close it before opening another, and do not use the
    // returned reference after that.
    InPort& Open(uint32_t flags = kApplicationFlags, SyncClock* clock = nullptr) {
        const MidiHandle handle =
            InPortOpen(owner_.GetSafeHwnd(), uint16_t(device_), MidiHandleOf(clock), flags);
        EXPECT_FALSE(MidiHandleIsError(handle));
        port_ = MidiRecordOf<InPort>(handle);
        return *port_;
    }
    void Close() {
        EXPECT_EQ(InPortClose(MidiHandleOf(port_)), 1u);
        // InPortClose does not release the record itself. The close notice has to be posted and
        // then handled, after which the pointer is stale and must be cleared.
        vm::waitIdle();
        (void)PumpMessages();
        port_ = nullptr;
    }
    MidiHandle Handle() const { return MidiHandleOf(port_); }
    bool Deliver(uint32_t message, uint32_t milliseconds = 0) {
        return vm::deliverShort(device_, message, milliseconds);
    }
    // The ring has one slot more than queueSize, so a full queue differs from an empty one. Adding
    // the slots before subtracting avoids going below zero: with 513 slots, write 3 and read 510
    // give 516 - 510 = 6.
    uint32_t Queued() const {
        const uint32_t slots = port_->queueSize + 1u;
        return (port_->writeIndex.load() + slots - port_->readIndex.load()) % slots;
    }
    // The write index names the next free slot, so the newest entry lies one before it; from 0
    // that is the extra slot at queueSize. Something must have been queued first.
    MidiEvent Last() const {
        const uint32_t write = port_->writeIndex.load();
        return port_->queue[write == 0 ? port_->queueSize : write - 1];
    }

    uint32_t device_ = 0;
    OwnerWnd owner_;
    InPort* port_ = nullptr;
};

struct FilterCase {
    uint32_t mask;
    uint32_t message;
    bool queued;
};

// A set mask bit holds messages back. Masks 0x38B800 and 0x38F800 differ only in 0x4000, which
// decides over 0xF8. Mask 2 stops 0x9F but not 0x8F, and even a mask of all ones lets 0xF7 and
// 0x00 through.
TEST_F(InPortTest, FilterDecidesByTheStatusByte) {
    const FilterCase cases[] = {
        {0x38B800, 0xFE, false},       {0x38B800, 0xF8, true},       {0x38F800, 0xF8, false},
        {0x38F800, 0xFA, true},        {0x38F800, kNoteOn, true},    {0x38F800, 0xFF, false},
        {0xFFFFFFFF, kNoteOn, false},  {0xFFFFFFFF, 0xF7, true},     {0xFFFFFFFF, 0x00, true},
        {0x00000002, 0x7F3C9F, false}, {0x00000002, 0x7F3C8F, true},
    };
    InPort& port = Open(0x3300); // no system-exclusive buffers to switch
    EXPECT_EQ(InPortGetFilter(Handle()), 0x38B800u);
    ASSERT_EQ(InPortStart(Handle()), 0u);
    for (const FilterCase& c : cases) {
        InPortSetFilter(Handle(), c.mask);
        // One message moves the index by one slot at most, so any change means it was queued.
        const uint32_t before = port.writeIndex.load();
        ASSERT_TRUE(Deliver(c.message));
        EXPECT_EQ(port.writeIndex.load() != before, c.queued)
            << std::hex << "mask " << c.mask << " message " << c.message;
    }
}

TEST_F(InPortTest, NoteOnIsQueuedAsDeliveredAndOwnerIsTold) {
    Open();
    InPortSetFilter(Handle(), InPortGetFilter(Handle()) | 0x4000);
    ASSERT_EQ(InPortStart(Handle()), 0u);
    ASSERT_TRUE(Deliver(kNoteOn, 250));
    const MidiEvent entry = Last();
    EXPECT_EQ(entry.status, 0x90);
    EXPECT_EQ(entry.data1, 0x3C);
    EXPECT_EQ(entry.data2, 0x64);
    EXPECT_EQ(entry.data3, 0);
    // Without a clock the stamp is the device's milliseconds since the start.
    EXPECT_EQ(entry.time, 250u);
    (void)PumpMessages();
    EXPECT_EQ(owner_.messages, std::vector<UINT>{MM_MIM_DATA});
}

TEST_F(InPortTest, FullQueueWrapsToEmpty) {
    InPort& port = Open(0x3000);
    ASSERT_EQ(port.queueSize, 512);
    ASSERT_EQ(InPortStart(Handle()), 0u);
    for (int i = 0; i < 512; ++i) ASSERT_TRUE(Deliver(kNoteOn));
    EXPECT_EQ(Queued(), 512u);
    // The write index goes from 512 back to 0, where the read index still stands, so all 513
    // entries count as none.
    ASSERT_TRUE(Deliver(kNoteOn));
    EXPECT_EQ(port.writeIndex.load(), port.readIndex.load());
}

TEST_F(InPortTest, ClockStampsTicksSincePreviousStamp) {
    SyncClock clock;
    clock.resolution = 480;
    // The tempo is held in 1/256ths of a microsecond per quarter note.
    clock.scaledTempo = 500000 * 256;
    InPort& port = Open(kApplicationFlags, &clock);
    ASSERT_EQ(InPortStart(Handle()), 0u);
    clock.songPosition = 400;
    // With a clock the device's 9999 milliseconds are ignored: the stamps are 400 - 0 and then
    // 1000 - 400.
    ASSERT_TRUE(Deliver(kNoteOn, 9999));
    EXPECT_EQ(Last().time, 400u);
    clock.songPosition = 1000;
    ASSERT_TRUE(Deliver(kNoteOn, 9999));
    EXPECT_EQ(Last().time, 600u);

    // Ten bytes take 3 ticks at 480 per quarter and 500000 us per quarter.
    port.lastTime = 4000;
    clock.songPosition = 5000;
    ASSERT_TRUE(vm::deliverLong(device_, {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7}));
    ASSERT_EQ(port.returnedCount.load(), 1u);
    EXPECT_EQ(port.returnedBuffers[0]->bytesRecorded, 10u);
    // At 320 us a byte, ten bytes last 3200 us, and 3200 * 480 / 500000 is 3 whole ticks. The
    // message is dated to its start, 5000 - 3 = 4997, and its stamp is 4997 - 4000 = 997.
    EXPECT_EQ(port.returnedBuffers[0]->user, 997u);
    EXPECT_EQ(port.lastTime, 4997u);
}

TEST_F(InPortTest, SysexWithoutClockCarriesSystemTime) {
    InPort& port = Open();
    ASSERT_EQ(InPortStart(Handle()), 0u);
    // The stamp is taken during delivery, so the two readings around it must enclose it.
    const uint32_t before = timeGetTime();
    ASSERT_TRUE(vm::deliverLong(device_, {0xF0, 0x7E, 0xF7}));
    const uint32_t after = timeGetTime();
    ASSERT_EQ(port.returnedCount.load(), 1u);
    EXPECT_GE(port.returnedBuffers[0]->user, before);
    EXPECT_LE(port.returnedBuffers[0]->user, after);
}

TEST_F(InPortTest, LinkedPortStartsAnExternalClockInsteadOfQueueing) {
    SyncClock clock;
    InPort& port = Open(kApplicationFlags | kPortRealTime, &clock);
    EXPECT_EQ(clock.linkedInput, &port);
    ASSERT_EQ(InPortStart(Handle()), 0u);
    clock.flags.store(kSyncStarted);
    ASSERT_TRUE(Deliver(0xFA));
    EXPECT_EQ(Queued(), 1u) << "an internal clock lets start through";
    // From here the port acts on 0xFA and 0xFC itself, setting and clearing the running flag, and
    // queues neither.
    clock.mode = kSyncExternal;
    ASSERT_TRUE(Deliver(0xFA));
    EXPECT_EQ(Queued(), 1u);
    EXPECT_TRUE(clock.flags.load() & kSyncRunning);
    ASSERT_TRUE(Deliver(0xFC));
    EXPECT_FALSE(clock.flags.load() & kSyncRunning);
    Close();
    // The clock must not keep a pointer to a record that closing has released.
    EXPECT_EQ(clock.linkedInput, nullptr);
}

TEST_F(InPortTest, ErrorsAndRepeatedStart) {
    // The device count is one past the last valid number. The 2 returned here is an error code,
    // and the calls below must accept it as a handle and fail quietly. Success is 0 for start and
    // stop, but 1 for close and device name.
    EXPECT_EQ(InPortOpen(nullptr, uint16_t(midiInGetNumDevs()), 0, kApplicationFlags), 2u);
    EXPECT_EQ(InPortStart(2), 1u);
    EXPECT_EQ(InPortStop(2), 1u);
    EXPECT_EQ(InPortClose(2), 0u);
    EXPECT_EQ(InPortGetFilter(2), 0u);
    InPortSetFilter(2, 0);
    char name[32] = "untouched";
    EXPECT_EQ(InPortDeviceName(uint16_t(midiInGetNumDevs()), name), 0u);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(InPortDeviceName(uint16_t(device_), name), 1u);
    EXPECT_STREQ(name, "in port test");

    Open();
    ASSERT_EQ(InPortStart(Handle()), 0u);
    ASSERT_TRUE(Deliver(kNoteOn));
    EXPECT_EQ(InPortStart(Handle()), 0u);
    EXPECT_EQ(Queued(), 1u) << "a second start leaves the queue alone";
    EXPECT_EQ(InPortStop(Handle()), 0u);
    EXPECT_FALSE(Deliver(kNoteOn));
    EXPECT_EQ(Queued(), 1u) << "a stop keeps the queue";
}

TEST_F(InPortTest, SysexBuffersFollowFlagsAndFilterBitSeven) {
    EXPECT_FALSE(Open(0x13300).flags.load() & kPortUseSysexBuffers) << "a count of 0";
    Close();
    InPort& port = Open();
    ASSERT_EQ(InPortStart(Handle()), 0u);
    // Bit seven, 0x80, takes the system-exclusive buffers away from a running port; clearing it
    // again restores the full 32.
    InPortSetFilter(Handle(), 0x38F880);
    EXPECT_FALSE(port.flags.load() & kPortUseSysexBuffers);
    EXPECT_EQ(port.returnedBuffers, nullptr);
    EXPECT_FALSE(vm::deliverLong(device_, {0xF0, 0xF7}));
    EXPECT_TRUE(Deliver(kNoteOn)) << "the reset must not leave input stopped";
    InPortSetFilter(Handle(), 0x38F800);
    EXPECT_TRUE(port.flags.load() & kPortUseSysexBuffers);
    EXPECT_EQ(port.sysexBufferCount, 32);
    EXPECT_TRUE(vm::deliverLong(device_, {0xF0, 0xF7}));
}

TEST_F(InPortTest, CloseTakesBackEveryBufferAndReleasesTheRecordLater) {
    InPort& port = Open();
    EXPECT_EQ(port.returnedCount.load(), 0u) << "all 32 are with the device";
    // Called directly, not through the fixture's Close, so that the record can be examined before
    // the close notice is handled.
    EXPECT_EQ(InPortClose(Handle()), 1u);
    EXPECT_EQ(port.returnedBuffers, nullptr);
    EXPECT_EQ(port.returnedCount.load(), 0u);
    vm::waitIdle();
    EXPECT_NE(port.queue, nullptr) << "readable until the close notice is handled";
    (void)PumpMessages();
    EXPECT_EQ(owner_.messages, std::vector<UINT>{MM_MIM_CLOSE});
    // The record is gone, and the teardown must not close it a second time.
    port_ = nullptr;
}

TEST_F(InPortTest, OpenWhoseNotificationWindowFailsKeepsNothing) {
    // Without its class the port's notification window cannot be created, which makes the open
    // fail partway.
    ASSERT_TRUE(UnregisterClassA(kInPortClassName));
    EXPECT_EQ(InPortOpen(owner_.GetSafeHwnd(), uint16_t(device_), 0, kApplicationFlags),
              kMidiNoMemory);
    // Put back because the open below, and later tests, need the class.
    ASSERT_TRUE(InPortRegisterClass());
    (void)Open(); // the device was let go
}

TEST_F(InPortTest, CloseNoticeArrivesThroughAFullMessageQueue) {
    (void)Open();
    // Posts until the queue refuses more, so that the close notice meets a full one.
    while (PostMessageA(owner_.GetSafeHwnd(), WM_USER, 0, 0)) {
    }
    Close();
    // The filler messages are recorded too, so the notice is counted instead of comparing the
    // whole list.
    EXPECT_EQ(std::count(owner_.messages.begin(), owner_.messages.end(), MM_MIM_CLOSE), 1)
        << "the port's record was never released";
}

class InPortWndTest : public InPortTest {};

TEST_F(InPortWndTest, OpenKeepsTheFirstDeviceAndRestartEmptiesTheQueue) {
    const uint32_t second = vm::createInput("second");
    // The wrapper opens and closes its own port; the fixture's port_ stays null and the teardown
    // leaves it alone.
    CInPortWnd wrapper;
    ASSERT_TRUE(wrapper.Create(owner_.GetSafeHwnd()));
    EXPECT_FALSE(wrapper.Open(uint16_t(midiInGetNumDevs()), kApplicationFlags));
    EXPECT_EQ(wrapper.GetPort(), 0u);
    ASSERT_TRUE(wrapper.Open(uint16_t(device_), kApplicationFlags));
    // Opening an open wrapper reports success but changes nothing, hence the first device's number
    // below.
    EXPECT_TRUE(wrapper.Open(uint16_t(second), kApplicationFlags));
    EXPECT_EQ(wrapper.GetDeviceNumber(), device_);
    auto* port = MidiRecordOf<InPort>(wrapper.GetPort());
    ASSERT_NE(port, nullptr);
    wrapper.Start();
    ASSERT_TRUE(Deliver(kNoteOn));
    EXPECT_NE(port->writeIndex.load(), 0u);
    EXPECT_EQ(PumpMessages(), 1u); // MM_MIM_DATA, answered by the wrapper
    // Unlike a second InPortStart, which keeps the queue, a restart sets the write index back to
    // 0.
    wrapper.Restart();
    EXPECT_EQ(port->writeIndex.load(), 0u);
    EXPECT_TRUE(wrapper.IsStarted());
    wrapper.Close();
    EXPECT_FALSE(wrapper.IsOpen());
    vm::waitIdle();
    (void)PumpMessages();
}

} // namespace
