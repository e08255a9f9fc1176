/*
 * Sends short and long messages to a virtual MIDI output and checks both ends: what the device
 * recorded and which notices the client's callback logged. A short message is complete when the
 * call returns, while a long one lends its header to the service until MOM_DONE hands it back. The
 * tests follow that loan through normal completion, manual completion, reset, close and
 * unplugging. They also cover refused handles and headers, a full record and two threads sending
 * at once.
 */
#include "callback_log.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/virtual_midi.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

using namespace platform;
namespace vm = platform::virtual_midi;
using varnel_test::CallbackLog;

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        vm::useOnlyVirtualDevices();
        vm::removeAll();
        device = vm::createOutput("Synth");
        ASSERT_EQ(midiOutOpen(&handle, device, &CallbackLog::onOutput, log.instance()),
                  MMSYSERR_NOERROR);
    }

    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
        }
        // MOM_CLOSE arrives after midiOutClose has returned and goes into this fixture's log, so
        // wait for it before the log is destroyed.
        vm::waitIdle();
        vm::removeAll();
    }

    // The header points at the caller's bytes and does not copy them, so the vector must outlive
    // it and must not reallocate while it is in use.
    MIDIHDR prepared(std::vector<uint8_t>& bytes) {
        MIDIHDR header{};
        header.data = bytes.data();
        header.bufferLength = static_cast<uint32_t>(bytes.size());
        EXPECT_EQ(midiOutPrepareHeader(handle, &header), MMSYSERR_NOERROR);
        return header;
    }

    CallbackLog log;
    uint32_t device = 0;
    HMIDIOUT handle = nullptr;
};

TEST_F(OutputTest, RecordsShortMessagesWithTheMarkInForce) {
    vm::setMark(7);
    EXPECT_EQ(midiOutShortMsg(handle, 0x643C90), MMSYSERR_NOERROR);
    vm::setMark(8);
    EXPECT_EQ(midiOutShortMsg(handle, 0x003C80), MMSYSERR_NOERROR);
    // A one-byte message is recorded as a short one, under the mark last set, 8.
    EXPECT_EQ(midiOutShortMsg(handle, 0xF8), MMSYSERR_NOERROR);

    auto received = vm::takeReceived(device);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].shortMessage, 0x643C90u);
    EXPECT_EQ(received[0].mark, 7u);
    EXPECT_EQ(received[1].shortMessage, 0x003C80u);
    EXPECT_EQ(received[1].mark, 8u);
    EXPECT_EQ(received[2].shortMessage, 0xF8u);
    EXPECT_FALSE(received[2].isLong);
    // takeReceived emptied the record; receivedBy merely looks and leaves the messages there.
    EXPECT_TRUE(vm::receivedBy(device).empty());
}

TEST_F(OutputTest, MessagesLostToAFullLogFailTheNextRead) {
    constexpr uint32_t kHeld = 65536;
    for (uint32_t n = 0; n < kHeld; ++n) ASSERT_EQ(midiOutShortMsg(handle, 0xF8), MMSYSERR_NOERROR);
    // The record holds 65536 messages. One more is refused, and that loss is remembered for the
    // next read.
    EXPECT_NE(midiOutShortMsg(handle, 0xF8), MMSYSERR_NOERROR);
    // The throw reports the loss once and removes nothing, so the read after it still returns the
    // 65536 messages and makes room for new ones.
    EXPECT_THROW(vm::takeReceived(device), std::overflow_error);
    EXPECT_EQ(vm::takeReceived(device).size(), kHeld); // what was kept is still there
    EXPECT_EQ(midiOutShortMsg(handle, 0xF8), MMSYSERR_NOERROR);
    EXPECT_EQ(vm::takeReceived(device).size(), 1u);
}

TEST_F(OutputTest, TwoSendersLoseNothingAndKeepTheirOwnOrder) {
    constexpr uint32_t kEach = 5000;
    auto send = [this](uint32_t status) {
        for (uint32_t n = 0; n < kEach; ++n) {
            // The counter travels in the two data bytes, which hold 7 bits each: 4999 is sent as 7
            // and 39, since 39 * 128 + 7 = 4999.
            ASSERT_EQ(midiOutShortMsg(handle, status | (n % 128) << 8 | (n / 128) << 16),
                      MMSYSERR_NOERROR);
            if (n % 1000 == 999) vm::receivedBy(device); // a reader draining meanwhile
        }
    };
    std::thread first(send, 0x90);
    std::thread second(send, 0x91);
    first.join();
    second.join();

    uint32_t next[2] = {0, 0};
    for (const auto& message : vm::takeReceived(device)) {
        uint32_t sender = (message.shortMessage & 0xFF) - 0x90;
        ASSERT_LT(sender, 2u);
        // Puts the counter back together: 0x270790 gives 7 + 39 * 128 = 4999 for the sender with
        // status 0x90.
        uint32_t n = (message.shortMessage >> 8 & 0x7F) | (message.shortMessage >> 16) * 128;
        // The two senders may interleave in whatever way, but within one sender the numbers must
        // run without a gap or a swap. The totals below catch messages missing at the end.
        EXPECT_EQ(n, next[sender]++);
    }
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
}

TEST_F(OutputTest, LongMessageComesBackDoneOnTheServiceThread) {
    std::vector<uint8_t> bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    MIDIHDR header = prepared(bytes);
    vm::setMark(3);
    ASSERT_EQ(midiOutLongMsg(handle, &header), MMSYSERR_NOERROR);
    // The header and its bytes belong to the service until MOM_DONE, so neither may be touched or
    // freed before this wait is over.
    vm::waitIdle();

    auto notices = log.notices();
    ASSERT_EQ(log.messages(), (std::vector<uint32_t>{MOM_OPEN, MOM_DONE}));
    EXPECT_EQ(notices[1].param1, reinterpret_cast<uintptr_t>(&header));
    EXPECT_EQ(notices[1].flags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
    EXPECT_NE(notices[1].thread, std::this_thread::get_id());

    auto received = vm::receivedBy(device);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].isLong);
    EXPECT_EQ(received[0].bytes, bytes);
    EXPECT_EQ(received[0].mark, 3u);
    EXPECT_EQ(midiOutUnprepareHeader(handle, &header), MMSYSERR_NOERROR);
}

TEST_F(OutputTest, HeldLongMessagesReturnWhenCompletedOrReset) {
    // In manual mode a long message stays queued until completeLongMessages or a reset returns it,
    // which makes the time in between testable.
    vm::setLongCompletion(device, vm::LongCompletion::Manual);
    std::vector<uint8_t> first{0xF0, 0x01, 0xF7};
    std::vector<uint8_t> second{0xF0, 0x02, 0xF7};
    MIDIHDR a = prepared(first);
    MIDIHDR b = prepared(second);
    ASSERT_EQ(midiOutLongMsg(handle, &a), MMSYSERR_NOERROR);
    // A queued header can be neither sent again nor unprepared.
    EXPECT_EQ(midiOutLongMsg(handle, &a), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiOutUnprepareHeader(handle, &a), MIDIERR_STILLPLAYING);
    vm::waitIdle();
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MOM_OPEN}));

    EXPECT_EQ(vm::completeLongMessages(device), 1u);
    // No wait is needed here: the notice is in the log by the time completeLongMessages returns.
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MOM_OPEN, MOM_DONE}));

    ASSERT_EQ(midiOutLongMsg(handle, &b), MMSYSERR_NOERROR);
    // The owner frees its buffers right after a reset: nothing may come back later.
    EXPECT_EQ(midiOutReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MOM_OPEN, MOM_DONE, MOM_DONE}));
    EXPECT_EQ(b.flags & MHDR_INQUEUE, 0u);
    EXPECT_EQ(vm::resetCount(device), 1u);
    // Both messages count as received, since recording does not depend on completion. The refused
    // second send of the first header left no entry.
    EXPECT_EQ(vm::receivedBy(device).size(), 2u);
}

TEST_F(OutputTest, RefusesUnpreparedOrEmptyHeaders) {
    std::vector<uint8_t> bytes{0xF0, 0xF7};
    MIDIHDR header{};
    header.data = bytes.data();
    header.bufferLength = 2;
    EXPECT_EQ(midiOutLongMsg(handle, &header), MIDIERR_UNPREPARED);
    // A missing header is a bad parameter, whereas a filled one that was never prepared has an
    // error of its own.
    EXPECT_EQ(midiOutLongMsg(handle, nullptr), MMSYSERR_INVALPARAM);
    MIDIHDR empty{};
    EXPECT_EQ(midiOutPrepareHeader(handle, &empty), MMSYSERR_INVALPARAM);
    EXPECT_TRUE(vm::receivedBy(device).empty());
}

TEST_F(OutputTest, CloseReturnsAtOnceAndTheNoticeFollows) {
    vm::setLongCompletion(device, vm::LongCompletion::Manual);
    std::vector<uint8_t> bytes{0xF0, 0x05, 0xF7};
    MIDIHDR header = prepared(bytes);
    ASSERT_EQ(midiOutLongMsg(handle, &header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    // The handle is refused from the moment close returns, although the held message has not yet
    // come back.
    EXPECT_EQ(midiOutShortMsg(handle, 0x90), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_INVALHANDLE);
    vm::waitIdle();
    auto notices = log.notices();
    // Closing returns the held message first, so the client has its buffer back before it hears
    // MOM_CLOSE.
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MOM_OPEN, MOM_DONE, MOM_CLOSE}));
    EXPECT_NE(notices.back().thread, std::this_thread::get_id());
    handle = nullptr;
}

TEST_F(OutputTest, UnpluggedDeviceFailsQuietlyAndStillCloses) {
    EXPECT_FALSE(midiOutIsLost(handle));
    vm::unplug(device, true);
    EXPECT_TRUE(midiOutIsLost(handle));
    EXPECT_NE(midiOutShortMsg(handle, 0x643C90), MMSYSERR_NOERROR);
    std::vector<uint8_t> bytes{0xF0, 0xF7};
    MIDIHDR header = prepared(bytes);
    // Unlike a short message, a long one is still accepted after the loss and comes back with
    // MOM_DONE, so its owner can free the buffer as usual. The device records nothing.
    ASSERT_EQ(midiOutLongMsg(handle, &header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutReset(handle), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    // A closed handle has nothing left to lose.
    EXPECT_FALSE(midiOutIsLost(handle));
    handle = nullptr;
    vm::waitIdle();
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MOM_OPEN, MOM_DONE, MOM_CLOSE}));
    EXPECT_TRUE(vm::receivedBy(device).empty());
}

TEST_F(OutputTest, RemovedDeviceBehavesAsUnplugged) {
    vm::removeAll();
    // The open handle outlives its device: sending fails, but TearDown can still close it.
    EXPECT_NE(midiOutShortMsg(handle, 0x643C90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
}

TEST_F(OutputTest, HandlesNotFromOpenAreRefused) {
    MIDIHDR header{};
    int notADevice = 0;
    auto stranger = reinterpret_cast<HMIDIOUT>(&notADevice);
    EXPECT_EQ(midiOutShortMsg(nullptr, 0x90), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutShortMsg(stranger, 0x90), MMSYSERR_INVALHANDLE);
    // The header here is empty and unprepared, and that is reported ahead of the unknown handle.
    EXPECT_EQ(midiOutLongMsg(stranger, &header), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutReset(stranger), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutClose(stranger), MMSYSERR_INVALHANDLE);
}

} // namespace
