/*
 * Checks the port's calls one at a time, on a single thread: opening and its flag word, putting,
 * resetting, note tracking, sysex buffers and closing. An unlinked port sends a short event within
 * the put, whereas a linked one queues it until a Step, unless its time is kMidiTimeNow. Sysex
 * bytes gather in a buffer that goes out when full or at 0xF7; it costs one credit, which returns
 * when the device has finished and Pump has run. Results are read from the virtual device, the
 * owner's messages and the port's own fields.
 */
#include "out_port_fixture.h"

#include <gmock/gmock.h>

using namespace platform;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Each word is a controller message with status 0xB0 plus the channel, controller 0x7B (all notes
// off) and value 0.
constexpr uint32_t kAllNotesOffSequence[16] = {0x7BB0, 0x7BB1, 0x7BB2, 0x7BB3, 0x7BB4, 0x7BB5,
                                               0x7BB6, 0x7BB7, 0x7BB8, 0x7BB9, 0x7BBA, 0x7BBB,
                                               0x7BBC, 0x7BBD, 0x7BBE, 0x7BBF};

std::vector<uint32_t> AllNotesOff() {
    return {std::begin(kAllNotesOffSequence), std::end(kAllNotesOffSequence)};
}

std::vector<uint32_t> Joined(std::vector<uint32_t> head, const std::vector<uint32_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace

// The calls report failure differently: put gives -1, reset gives 1 where 0 is success, and close
// gives 0 where 1 is success.
TEST_F(OutPortTest, BadHandlesDoNothingAndReportFailure) {
    for (MidiHandle bad : {MidiHandle(0), MidiHandle(2), MidiHandle(31)}) {
        EXPECT_EQ(OutPortPut(bad, Event(0, 0x90, 60, 100)), -1);
        EXPECT_EQ(OutPortReset(bad), 1);
        EXPECT_EQ(OutPortClose(bad), 0);
    }
}

TEST_F(OutPortTest, DeviceNumbersPastTheListAreRefused) {
    // Devices count from 0, so the count itself is the first number out of range.
    const uint32_t count = midiOutGetNumDevs();
    EXPECT_EQ(OutPortOpen(owner_, uint16_t(count), 0, kAppFlags), kMidiNoDevice);
    char name[32] = "untouched";
    EXPECT_EQ(OutPortDeviceName(uint16_t(count), name), 0u);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(OutPortDeviceName(uint16_t(device_), name), 1u);
    EXPECT_STREQ(name, "Test Out");
}

TEST_F(OutPortTest, OpenWhoseHiddenWindowFailsKeepsNothing) {
    // Without its class the hidden window cannot be created, which makes the open fail late, with
    // a device and a clock already named. The class must be registered again here, because SetUp
    // does so only once per process and later tests need it.
    ASSERT_TRUE(UnregisterClassA(kOutPortClassName));
    EXPECT_EQ(OutPortOpen(owner_, uint16_t(device_), MidiHandleOf(&clock_), kAppFlags),
              kMidiNoMemory);
    ASSERT_TRUE(OutPortRegisterClass());
    EXPECT_EQ(clock_.linkedPorts.load()[0], nullptr);
    Close(Open(kAppFlags, true)); // the device was let go
}

TEST_F(OutPortTest, OpenDecodesTheFlagWord) {
    // The twelve added high bits must be dropped: the stored flags equal kAppFlags alone.
    OutPort* port = Open(kAppFlags | 0xFFF00000, true);
    EXPECT_EQ(port->queueSize, 4096);
    EXPECT_EQ(port->bufferSize, 4096);
    EXPECT_EQ(port->creditLimit, 4);
    EXPECT_EQ(port->credit.load(), 4);
    EXPECT_EQ(port->flags.load(), kAppFlags);
    EXPECT_EQ(port->filter, 0u);
    EXPECT_EQ(port->clock, &clock_);
    EXPECT_EQ(port->ownerWindow, owner_);
    EXPECT_TRUE(IsWindow(port->hiddenWindow));
    // The buffer list ends with a null pointer, which the count relies on.
    unsigned buffers = 0;
    while (port->bufferList[buffers]) ++buffers;
    EXPECT_EQ(buffers, 32u);
    Close(port);
}

// The ring has one slot more than its size, with indexes 0 to 4096. After 4096 puts the write
// index is 4096 and the queue is full; once one event is taken, the next put fills slot 4096 and
// the index wraps to 0.
TEST_F(OutPortTest, QueueTakesItsSizeThenRefusesAndWraps) {
    OutPort* port = Open(kAppFlags, true);
    const MidiHandle handle = MidiHandleOf(port);
    // Only this event is due at 0. The rest have delta 1, so Step(0) frees exactly one place.
    ASSERT_EQ(OutPortPut(handle, Event(0, 0x90, 1, 1)), 0);
    for (uint32_t i = 1; i < 4096; ++i) ASSERT_EQ(OutPortPut(handle, Event(1, 0x90, 1, 1)), 0);
    EXPECT_EQ(OutPortPut(handle, Event(0, 0x90, 2, 2)), -1);
    EXPECT_EQ(port->writeIndex, 4096u);
    EXPECT_EQ(port->fillCount.load(), 4096);

    Step(0); // takes the first event only
    EXPECT_EQ(port->fillCount.load(), 4095);
    ASSERT_EQ(OutPortPut(handle, Event(1, 0x80, 3, 0)), 0);
    EXPECT_EQ(port->writeIndex, 0u);
    EXPECT_EQ(port->queue[4096].status, 0x80);
    EXPECT_EQ(OutPortPut(handle, Event(1, 0x80, 4, 0)), -1);
    Close(port);
}

// Channel 9 is played before channel 0, yet channel 0 is silenced first, so the order comes from
// the channel number. Sounding notes are ended by a note-on with velocity 0, as in 0x003C90. The
// second reset finds the table empty and sends only the all-notes-off messages.
TEST_F(OutPortTest, ResetSilencesLowestChannelFirstThenEveryChannel) {
    OutPort* port = Open(kAppFlags, false);
    ASSERT_EQ(OutPortPut(MidiHandleOf(port), Event(0, 0x99, 60, 90)), 0);
    ASSERT_EQ(OutPortPut(MidiHandleOf(port), Event(0, 0x90, 60, 80)), 0);
    (void)virtual_midi::takeReceived(device_);

    EXPECT_EQ(OutPortReset(MidiHandleOf(port)), 0);
    EXPECT_EQ(ShortMessagesOf(device_), Joined({0x003C90, 0x003C99}, AllNotesOff()));
    EXPECT_EQ(virtual_midi::resetCount(device_), 1u);

    (void)virtual_midi::takeReceived(device_);
    EXPECT_EQ(OutPortReset(MidiHandleOf(port)), 0);
    EXPECT_EQ(ShortMessagesOf(device_), AllNotesOff());
    EXPECT_EQ(virtual_midi::resetCount(device_), 2u);
    Close(port);
}

TEST_F(OutPortTest, NoteTableFollowsNoteOnsAndOffs) {
    struct Case {
        const char* what;
        std::vector<uint32_t> messages;
        uint16_t expected; // channel bits of note 60 afterwards
    };
    // Each note has a 16-bit mask with one bit per channel: note-ons on channels 0 and 5 give
    // 0x0001 | 0x0020 = 0x0021. Release velocity plays no part, as 0x403C83 clears channel 3 with
    // velocity 0x40.
    const Case cases[] = {
        {"note-on sets its channel", {0x643C90, 0x643C95}, 0x0021},
        {"velocity 0 clears like a note-off", {0x643C90, 0x003C90}, 0},
        {"note-off clears", {0x643C93, 0x403C83}, 0},
        {"note-off of a silent note changes nothing", {0x643C91, 0x403C82}, 0x0002},
        {"other messages leave the table alone", {0x643C90, 0x3C3CA0, 0x7BB0}, 0x0001},
    };
    OutPort* port = Open(kAppFlags, false);
    for (const Case& c : cases) {
        // The cases share one port, so marks left by the case before are wiped first.
        port->noteTable[60] = 0;
        for (uint32_t message : c.messages) OutPortTrackNote(MidiHandleOf(port), message);
        EXPECT_EQ(port->noteTable[60], c.expected) << c.what;
    }
    port->noteTable[60] = 0;
    Close(port);
}

// A buffer holds 4096 bytes, so 5000 bytes leave as 4096 and 904. The two buffers take the credit
// from 4 to 2, and it stays there because manual completion keeps them with the device.
TEST_F(OutPortTest, LongSysexLeavesAsFullBufferThenRest) {
    virtual_midi::setLongCompletion(device_, virtual_midi::LongCompletion::Manual);
    OutPort* port = Open(kAppFlags, false);
    for (const MidiEvent& byte : SysexMessage(0, 5000)) {
        ASSERT_EQ(OutPortPut(MidiHandleOf(port), byte), 0);
    }
    EXPECT_EQ(port->credit.load(), 2);
    EXPECT_NE(port->flags.load() & kOutPortBusy, 0u);
    Pump();
    const auto sent = LongMessagesOf(device_);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 4096u);
    EXPECT_EQ(sent[1].size(), 904u);
    EXPECT_EQ(sent[0].front(), 0xF0);
    EXPECT_EQ(sent[1].back(), 0xF7);

    // Drops earlier notices, so the list shows only what the two returning buffers cause.
    OwnerMessages().clear();
    EXPECT_EQ(virtual_midi::completeLongMessages(device_), 2u);
    Pump();
    EXPECT_EQ(port->credit.load(), 4);
    EXPECT_EQ(port->flags.load() & kOutPortBusy, 0u);
    // An unlinked port asks for more when its buffers are back; asked for
    // again while the request still waits, it is asked for once.
    const PostedMessage refill{WM_MIDI_OUTLOW, 0, LPARAM(MidiHandleOf(port))};
    EXPECT_THAT(OwnerMessages(), ElementsAre(refill));
    Close(port);
}

TEST_F(OutPortTest, ShortSysexLeavesWhenItsEndIsAppended) {
    OutPort* port = Open(kAppFlags, false);
    const uint8_t bytes[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    for (uint8_t byte : bytes) {
        // Pumping before each byte proves that nothing is on its way yet; only the sixth byte,
        // 0xF7, releases the buffer.
        Pump();
        EXPECT_THAT(LongMessagesOf(device_), IsEmpty());
        ASSERT_EQ(OutPortPut(MidiHandleOf(port), Event(0, 0xF0, byte)), 0);
    }
    Pump();
    EXPECT_THAT(LongMessagesOf(device_), ElementsAre(std::vector<uint8_t>(bytes, bytes + 6)));
    Close(port);
}

TEST_F(OutPortTest, SysexHandedOverWhileTheMessageQueueIsFullIsStillSent) {
    OutPort* port = Open(kAppFlags, false);
    // Posts until the message queue refuses more, so the port's own post for the finished buffer
    // finds no room. The message must still reach the device once the queue is pumped.
    while (PostMessageA(owner_, WM_USER, 0, 0)) {
    }
    const std::vector<MidiEvent> message = SysexMessage(0, 6);
    for (const MidiEvent& byte : message) ASSERT_EQ(OutPortPut(MidiHandleOf(port), byte), 0);
    Pump();
    EXPECT_THAT(LongMessagesOf(device_),
                ElementsAre(std::vector<uint8_t>{0xF0, 0x00, 0x01, 0x02, 0x03, 0xF7}));
    Close(port);
}

TEST_F(OutPortTest, NoCreditRefusesSysexButTakesOtherEvents) {
    virtual_midi::setLongCompletion(device_, virtual_midi::LongCompletion::Manual);
    OutPort* port = Open(0x10001, false); // one buffer of 64 bytes, queue of 64
    for (const MidiEvent& byte : SysexMessage(0, 6))
        ASSERT_EQ(OutPortPut(MidiHandleOf(port), byte), 0);
    // The single credit is spent on the message above. Another 0xF0 is now refused with -1, which
    // tells the caller to try again later, while a note needs no buffer and is taken.
    EXPECT_EQ(port->credit.load(), 0);
    EXPECT_EQ(OutPortPut(MidiHandleOf(port), Event(0, 0xF0, 0xF0)), -1);
    EXPECT_EQ(OutPortPut(MidiHandleOf(port), Event(0, 0x90, 60, 1)), 0);
    (void)virtual_midi::completeLongMessages(device_);
    Close(port);
}

// Two set-ups without usable buffers differ in their answer. With the no-sysex filter the bytes
// are accepted with 0 and dropped; with a credit limit of 0 they are refused with -1.
TEST_F(OutPortTest, SysexWithoutBuffersIsDroppedOrRefused) {
    OutPort* without = Open(0x3320, false);
    EXPECT_EQ(without->filter, kOutPortNoSysexFilter);
    EXPECT_EQ(OutPortPut(MidiHandleOf(without), Event(0, 0xF0, 0xF0)), 0);
    EXPECT_EQ(OutPortPut(MidiHandleOf(without), Event(0, 0xF0, 0xF7)), 0);
    Close(without);
    OutPort* none = Open(0x13300, false);
    EXPECT_EQ(none->creditLimit, 0);
    EXPECT_EQ(OutPortPut(MidiHandleOf(none), Event(0, 0xF0, 0xF0)), -1);
    Close(none);
    Pump();
    EXPECT_THAT(LongMessagesOf(device_), IsEmpty());
}

// No Step runs here, so the note can only have left within the put. It is still entered in the
// note table, which a reset needs to silence it. The 0xF0 event is accepted but neither queued nor
// sent as a short message.
TEST_F(OutPortTest, TimeNowGoesOutAtOnceEvenWhenLinked) {
    OutPort* port = Open(kAppFlags, true);
    clock_.flags.store(kSyncStarted | kSyncRunning);
    EXPECT_EQ(OutPortPut(MidiHandleOf(port), Event(kMidiTimeNow, 0x90, 60, 100)), 0);
    EXPECT_EQ(OutPortPut(MidiHandleOf(port), Event(kMidiTimeNow, 0xF0, 0xF0)), 0);
    EXPECT_EQ(port->fillCount.load(), 0);
    EXPECT_EQ(port->noteTable[60], 1);
    EXPECT_EQ(ShortMessagesOf(device_), std::vector<uint32_t>{0x643C90});
    clock_.flags.store(0);
    Close(port);
}

TEST_F(OutPortTest, UnlinkedPortSendsEveryPutAndPostsUserEvents) {
    OutPort* port = Open(kAppFlags, false);
    // The delta of 500 has no effect, since an unlinked port has no clock to wait for.
    EXPECT_EQ(OutPortPut(MidiHandleOf(port), Event(500, 0x90, 60, 100)), 0);
    EXPECT_EQ(OutPortPut(MidiHandleOf(port), Event(20, 0x05, 0x01, 0x02, 0x03)), 0);
    EXPECT_EQ(OutPortPut(MidiHandleOf(port), Event(20, 0x00, 0x07, 0xA1, 0x20)), 0);
    EXPECT_EQ(port->fillCount.load(), 0);
    EXPECT_EQ(ShortMessagesOf(device_), std::vector<uint32_t>{0x643C90}) << "tempo is not sent";
    Pump();
    EXPECT_THAT(OwnerMessages(), ElementsAre(PostedMessage{0x5472, 0, 0x010203}));
    Close(port);
}

TEST_F(OutPortTest, CloseCompletesOnlyWhenTheDeviceHasClosed) {
    OutPort* port = Open(kAppFlags, false);
    // A result of 1 means only that closing has begun. The owner learns of the end through
    // MM_MOM_CLOSE, which needs a Pump to arrive.
    EXPECT_EQ(OutPortClose(MidiHandleOf(port)), 1);
    EXPECT_THAT(OwnerMessages(), IsEmpty());
    Pump();
    EXPECT_THAT(OwnerMessages(), ElementsAre(PostedMessage{MM_MOM_CLOSE, 0, 0}));
    // The device is free again.
    Close(Open(kAppFlags, false));
}

TEST_F(OutPortTest, ClosingOneOfThreeLinkedPortsKeepsTheOthersInOrder) {
    const uint32_t second = virtual_midi::createOutput("Second");
    const uint32_t third = virtual_midi::createOutput("Third");
    OutPort* a = Open(kAppFlags, true);
    // Open always uses device_, so ports on the other two outputs are opened directly.
    auto* b = MidiRecordOf<OutPort>(
        OutPortOpen(owner_, uint16_t(second), MidiHandleOf(&clock_), kAppFlags));
    auto* c = MidiRecordOf<OutPort>(
        OutPortOpen(owner_, uint16_t(third), MidiHandleOf(&clock_), kAppFlags));
    ASSERT_TRUE(b && c);
    OutPort** ports = clock_.linkedPorts.load();
    EXPECT_THAT(std::vector<OutPort*>(ports, ports + 4), ElementsAre(a, b, c, nullptr));
    Close(b);
    // The pointer is loaded again because a close may have put another array in place of the one
    // read before. Removing the middle port must close the gap and keep the null at the end, where
    // Step stops.
    ports = clock_.linkedPorts.load();
    EXPECT_THAT(std::vector<OutPort*>(ports, ports + 3), ElementsAre(a, c, nullptr));
    Close(a);
    Close(c);
}
