/*
 * Exercises how a port linked to a clock empties its event queue step by step, with the device,
 * the owner window and the song position all under the test's control. Events are put into the
 * port, Step drains what is due at a position, Pump carries posted buffers to the virtual device
 * and its answers back, and the received messages are then compared. A buffer therefore travels
 * through a Step, a Pump, a completion and a further Pump before the port has it back, and the
 * tests with manual completion stop between these stages to look at the counts.
 */
#include "midi/sync/solo_state.h"
#include "out_port_fixture.h"

#include <gmock/gmock.h>
#include <memory>

using namespace platform;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A refused event ends only this helper: ASSERT_EQ returns from the function it stands in, so the
// calling test goes on with the events put so far.
void PutAll(OutPort* port, const std::vector<MidiEvent>& events) {
    for (const MidiEvent& event : events) ASSERT_EQ(OutPortPut(MidiHandleOf(port), event), 0);
}

} // namespace

class OutPortDrainTest : public OutPortTest {
protected:
    // The base set-up comes first because Open needs its device, owner window and port array.
    void SetUp() override {
        OutPortTest::SetUp();
        clock_.flags.store(kSyncStarted | kSyncRunning);
        port_ = Open(kAppFlags, true);
    }
    // The port must be closed before the base tear-down, which expects an empty port array and
    // then deletes it.
    void TearDown() override {
        clock_.flags.store(0);
        Close(port_);
        OutPortTest::TearDown();
    }
    OutPort* port_ = nullptr;
};

TEST_F(OutPortDrainTest, TakesEventsWhenTheirDeltasAreDue) {
    // Times are deltas to the event before, so these fall due at 10, 10 + 0 = 10 and 10 + 15 = 25.
    PutAll(port_, {Event(10, 0x90, 60, 100), Event(0, 0x90, 64, 100), Event(15, 0x80, 60, 0)});
    Step(9);
    EXPECT_THAT(ShortMessagesOf(device_), IsEmpty());
    Step(10);
    // A short message packs status, data1 and data2 from the lowest byte up: 0x90, 60 (0x3C) and
    // 100 (0x64) give 0x643C90.
    EXPECT_THAT(ShortMessagesOf(device_), ElementsAre(0x643C90, 0x644090));
    EXPECT_EQ(port_->lastTakenTime, 10u);
    Step(24);
    EXPECT_EQ(ShortMessagesOf(device_).size(), 2u);
    Step(25);
    EXPECT_EQ(ShortMessagesOf(device_).back(), 0x3C80u);
    EXPECT_EQ(port_->lastTakenTime, 25u);
    EXPECT_EQ(port_->noteTable[64], 1) << "sent notes pass through the note table";
}

TEST_F(OutPortDrainTest, TempoAndUserEventsStayOffTheWire) {
    clock_.scaledTempo = 500000 * 256;
    // The tempo bytes run from high to low: 0x07A120 is 500000, kept by the clock times 256. The
    // second event carries 0 and must not overwrite it.
    PutAll(port_, {Event(0, 0x00, 0x07, 0xA1, 0x20), Event(0, 0x00, 0, 0, 0),
                   Event(0, 0x05, 0x01, 0x02, 0x03)});
    Step(0);
    EXPECT_EQ(clock_.scaledTempo, 500000u * 256) << "the tempo 0 is ignored";
    EXPECT_THAT(ShortMessagesOf(device_), IsEmpty());
    Pump();
    // The three data bytes of the 0x05 event arrive joined in lParam, data1 highest.
    EXPECT_THAT(OwnerMessages(), ElementsAre(PostedMessage{0x5472, 0, 0x010203}));
}

TEST_F(OutPortDrainTest, FirstTempoChangeTakesEffect) {
    PutAll(port_, {Event(0, 0x00, 0x07, 0xA1, 0x20)});
    Step(0);
    EXPECT_EQ(clock_.scaledTempo, 500000u * 256);
}

// Statuses 0x80, 0x81, 0x90 and 0x91 are held back, while notes on channel 2 and other message
// kinds on channels 0 and 1 still go out. The look-ahead count starts at nine, one for each queued
// event, and must end at 0 although four of them were not sent.
TEST_F(OutPortDrainTest, SoloNotesOfTheFirstTwoChannelsAreWithheld) {
    auto solo = std::make_unique<SoloState>();
    port_->solo = solo.get();
    const uint8_t statuses[] = {0x80, 0x81, 0x90, 0x91, 0x82, 0x92, 0xB0, 0xA0, 0xC1};
    for (uint8_t status : statuses)
        ASSERT_EQ(OutPortPut(MidiHandleOf(port_), Event(0, status, 60, 1)), 0);
    solo->lookAheadCount = sizeof statuses;
    Step(0);
    EXPECT_THAT(ShortMessagesOf(device_),
                ElementsAre(0x013C82, 0x013C92, 0x013CB0, 0x013CA0, 0x013CC1));
    EXPECT_EQ(solo->lookAheadCount, 0);
    // The solo state dies with this test body, before TearDown closes the port, so the port must
    // not keep the pointer.
    port_->solo = nullptr;
}

// The queue holds 4096 events, so the quarter mark is 1024. Reaching 1024 asks for nothing;
// falling to 1023 does. Refilled to 1025, the port must ask again when Step(9) takes the events
// due at 8 and 9.
TEST_F(OutPortDrainTest, RefillIsAskedForEachTimeTheQuarterMarkIsPassed) {
    for (int i = 0; i < 1030; ++i) ASSERT_EQ(OutPortPut(MidiHandleOf(port_), Event(1, 0xFE)), 0);
    const PostedMessage refill{WM_MIDI_OUTLOW, 0, LPARAM(MidiHandleOf(port_))};
    Step(6); // 1030 -> 1024
    Pump();
    EXPECT_THAT(OwnerMessages(), IsEmpty());
    Step(7); // 1024 -> 1023
    Pump();
    EXPECT_THAT(OwnerMessages(), ElementsAre(refill));
    PutAll(port_, {Event(1, 0xFE), Event(1, 0xFE)}); // back up to 1025
    Step(9);
    Pump();
    EXPECT_THAT(OwnerMessages(), ElementsAre(refill, refill));
}

// All thirteen events are due at position 0. The sysex bytes may use further buffers while the
// first is out, but the note behind them must wait, or it would overtake the messages put before
// it.
TEST_F(OutPortDrainTest, BusyPortTakesOnlySysexBytesUntilEveryBufferIsBack) {
    virtual_midi::setLongCompletion(device_, virtual_midi::LongCompletion::Manual);
    std::vector<MidiEvent> song = SysexMessage(0, 6);
    const std::vector<MidiEvent> second = SysexMessage(0, 6, 0x10);
    song.insert(song.end(), second.begin(), second.end());
    song.push_back(Event(0, 0x90, 60, 100));
    PutAll(port_, song);
    Step(0);
    EXPECT_EQ(port_->fillCount.load(), 1) << "both messages taken, the note waits";
    EXPECT_EQ(clock_.sysexInFlight.load(), 2);
    Pump();
    Step(1);
    EXPECT_THAT(ShortMessagesOf(device_), IsEmpty());
    EXPECT_EQ(virtual_midi::completeLongMessages(device_), 2u);
    Pump();
    EXPECT_EQ(clock_.sysexInFlight.load(), 0);
    Step(2);
    EXPECT_THAT(ShortMessagesOf(device_), ElementsAre(0x643C90));
    EXPECT_EQ(LongMessagesOf(device_).size(), 2u);
}

// The state a buffer coming back leaves when it clears the busy bit just as
// the step hands over the next buffer.
TEST_F(OutPortDrainTest, BufferStillOutHoldsTheNextEventWhateverTheBusyBit) {
    virtual_midi::setLongCompletion(device_, virtual_midi::LongCompletion::Manual);
    PutAll(port_, SysexMessage(0, 6));
    PutAll(port_, {Event(0, 0x90, 60, 100)});
    Step(0);
    ASSERT_EQ(port_->fillCount.load(), 1);
    // With the bit off, the note has to be held by whatever else shows that the buffer is still
    // out.
    port_->flags.fetch_and(~kOutPortBusy);
    Step(1);
    EXPECT_THAT(ShortMessagesOf(device_), IsEmpty());
    Pump();
    EXPECT_EQ(virtual_midi::completeLongMessages(device_), 1u);
    Step(2);
    EXPECT_THAT(ShortMessagesOf(device_), ElementsAre(0x643C90));
}

// A set-up block of many messages at one time must not hand a buffer to the
// device twice before it has come back.
TEST_F(OutPortDrainTest, SysexWaitsForAFreeBufferAndKeepsEveryMessageWhole) {
    // Closing sends all-notes-off messages. They are taken away after the reopening, so the last
    // check sees only the note.
    Close(port_);
    virtual_midi::setLongCompletion(device_, virtual_midi::LongCompletion::Manual);
    port_ = Open(0x33302, true); // two buffers
    (void)virtual_midi::takeReceived(device_);
    std::vector<std::vector<uint8_t>> expected;
    for (uint8_t m = 0; m < 5; ++m) {
        // Starting values 0, 16, 32, 48 and 64 with six data bytes each make every message
        // distinct, so a mixed or overwritten buffer shows.
        const std::vector<MidiEvent> message = SysexMessage(0, 8, uint8_t(m * 16));
        PutAll(port_, message);
        std::vector<uint8_t> bytes;
        for (const MidiEvent& e : message) bytes.push_back(e.data1);
        expected.push_back(bytes);
    }
    PutAll(port_, {Event(0, 0x90, 60, 100)});
    // Two buffers need at least three rounds for five messages; the limit of ten keeps a stuck
    // port from looping for ever. The first Pump gives the buffers to the device, without which
    // there would be nothing to complete.
    for (uint32_t step = 0; step < 10 && port_->fillCount.load() != 0; ++step) {
        Step(step);
        Pump();
        (void)virtual_midi::completeLongMessages(device_);
        Pump();
    }
    EXPECT_EQ(port_->fillCount.load(), 0);
    EXPECT_EQ(LongMessagesOf(device_), expected);
    EXPECT_THAT(ShortMessagesOf(device_), ElementsAre(0x643C90));
    EXPECT_EQ(port_->credit.load(), 2);
}

TEST_F(OutPortDrainTest, ReturnedBufferAsksALinkedPortForARefill) {
    virtual_midi::setLongCompletion(device_, virtual_midi::LongCompletion::Manual);
    PutAll(port_, SysexMessage(0, 6));
    Step(0);
    Pump();
    // Cleared here so that only what the returning buffer causes is compared.
    OwnerMessages().clear();
    EXPECT_EQ(virtual_midi::completeLongMessages(device_), 1u);
    Pump();
    EXPECT_THAT(OwnerMessages(),
                ElementsAre(PostedMessage{WM_MIDI_OUTLOW, 0, LPARAM(MidiHandleOf(port_))}));
}

TEST_F(OutPortDrainTest, ResetEmptiesTheQueueAndTheSteppedPortGoesOn) {
    // The note-off at 100 is still queued when the reset comes, so the reset itself has to clear
    // the note from the table.
    PutAll(port_, {Event(0, 0x90, 60, 100), Event(100, 0x80, 60, 0)});
    Step(0);
    EXPECT_EQ(OutPortReset(MidiHandleOf(port_)), 0);
    EXPECT_EQ(port_->fillCount.load(), 0);
    EXPECT_EQ(port_->noteTable[60], 0);
    EXPECT_THAT(std::vector<OutPort*>(clock_.linkedPorts.load(), clock_.linkedPorts.load() + 2),
                ElementsAre(port_, nullptr));
    PutAll(port_, {Event(0, 0x90, 62, 100)});
    Step(1);
    EXPECT_EQ(ShortMessagesOf(device_).back(), 0x643E90u);
}

TEST_F(OutPortDrainTest, ClosingWithABufferStillPostedGivesItsCountBack) {
    PutAll(port_, SysexMessage(0, 6));
    Step(0);
    EXPECT_EQ(clock_.sysexInFlight.load(), 1);
    // Called directly because Close would pump as well, and the count has to be right before any
    // message is delivered.
    EXPECT_EQ(OutPortClose(MidiHandleOf(port_)), 1); // before the hidden window sent it
    EXPECT_EQ(clock_.sysexInFlight.load(), 0);
    Pump();
    EXPECT_THAT(LongMessagesOf(device_), IsEmpty());
    // TearDown closes port_, so it needs an open port again.
    port_ = Open(kAppFlags, true);
}

TEST_F(OutPortDrainTest, ResetDropsTheHeadOfAMessageCutShort) {
    // Only 0xF0 and 0x43 are due at 0. If the reset left them in the buffer, the next message
    // would go out with those two bytes in front.
    PutAll(port_, {Event(0, 0xF0, 0xF0), Event(0, 0xF0, 0x43), Event(100, 0xF0, 0x10),
                   Event(0, 0xF0, 0xF7)});
    Step(0); // the head is in the buffer, the rest not yet due
    EXPECT_EQ(OutPortReset(MidiHandleOf(port_)), 0);
    const std::vector<MidiEvent> next = SysexMessage(0, 6, 0x20);
    PutAll(port_, next);
    Step(1);
    Pump();
    EXPECT_THAT(LongMessagesOf(device_),
                ElementsAre(std::vector<uint8_t>{0xF0, 0x20, 0x21, 0x22, 0x23, 0xF7}));
}
