/*
 * Feeds messages into a virtual MIDI input and checks what reaches the client's callback, which
 * records its notices in a log. Short messages arrive in the notice itself; long ones are written
 * into buffers that the client has prepared and lent, and the notice names the buffer's header.
 * The fixture opens the device and prepares three headers, but leaves starting and lending to the
 * tests, since both affect what is delivered.
 */
#include "callback_log.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/virtual_midi.h"

#include <array>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace platform;
namespace vm = platform::virtual_midi;
using varnel_test::CallbackLog;

class InputTest : public ::testing::Test {
protected:
    // Opening already logs MIM_OPEN, so the expected lists begin with it and the first data notice
    // is at index 1. The headers point into the fixture's own buffers, which therefore have to
    // outlive the open handle.
    void SetUp() override {
        vm::useOnlyVirtualDevices();
        vm::removeAll();
        device = vm::createInput("Keys");
        ASSERT_EQ(midiInOpen(&handle, device, &CallbackLog::onInput, log.instance()),
                  MMSYSERR_NOERROR);
        for (size_t n = 0; n < headers.size(); ++n) {
            headers[n].data = buffers[n].data();
            headers[n].bufferLength = kBufferSize;
            ASSERT_EQ(midiInPrepareHeader(handle, &headers[n]), MMSYSERR_NOERROR);
        }
    }

    void TearDown() override {
        // A test that closes the device itself sets the handle to null, so that it is not closed
        // twice.
        if (handle != nullptr) {
            EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
        }
        // The close notice comes after midiInClose returns and is written to this fixture's log,
        // so it has to arrive before the log is destroyed.
        vm::waitIdle();
        vm::removeAll();
    }

    void lendAll() {
        for (auto& header : headers) ASSERT_EQ(midiInAddBuffer(handle, &header), MMSYSERR_NOERROR);
    }

    // Small on purpose of the long-message test: its 11 bytes do not fit one buffer and spill into
    // a second.
    static constexpr uint32_t kBufferSize = 8;
    CallbackLog log;
    uint32_t device = 0;
    HMIDIIN handle = nullptr;
    std::array<std::array<uint8_t, kBufferSize>, 3> buffers{};
    std::array<MIDIHDR, 3> headers{};
};

TEST_F(InputTest, DeliversOnlyWhileStartedWithTheGivenStamp) {
    // Input before the start or after the stop is dropped, not kept for later: the messages
    // stamped 5 and 50 never show up in the log.
    EXPECT_FALSE(vm::deliverShort(device, 0x403C90, 5));
    ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    EXPECT_TRUE(vm::deliverShort(device, 0x403C90, 12));
    EXPECT_TRUE(vm::deliverShort(device, 0x003C80, 40));
    ASSERT_EQ(midiInStop(handle), MMSYSERR_NOERROR);
    EXPECT_FALSE(vm::deliverShort(device, 0x403E90, 50));

    auto notices = log.notices();
    ASSERT_EQ(log.messages(), (std::vector<uint32_t>{MIM_OPEN, MIM_DATA, MIM_DATA}));
    EXPECT_EQ(notices[1].param1, 0x403C90u);
    EXPECT_EQ(notices[1].param2, 12u);
    EXPECT_EQ(notices[2].param1, 0x003C80u);
    EXPECT_EQ(notices[2].param2, 40u);
    // The callback runs on a thread other than the one that delivered the message.
    EXPECT_NE(notices[1].thread, std::this_thread::get_id());
}

TEST_F(InputTest, LongMessageFillsLentBuffersInOrder) {
    lendAll();
    ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    std::vector<uint8_t> sysex{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xF7};
    EXPECT_TRUE(vm::deliverLong(device, sysex));

    auto notices = log.notices();
    ASSERT_EQ(log.messages(), (std::vector<uint32_t>{MIM_OPEN, MIM_LONGDATA, MIM_LONGDATA}));
    EXPECT_EQ(notices[1].param1, reinterpret_cast<uintptr_t>(&headers[0]));
    EXPECT_EQ(notices[2].param1, reinterpret_cast<uintptr_t>(&headers[1]));
    EXPECT_EQ(notices[1].flags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
    // The 11 bytes split as 8 in the first buffer and 3 in the second. bytesRecorded tells how
    // much of a buffer is valid, so the joining below stops there.
    ASSERT_EQ(headers[0].bytesRecorded, kBufferSize);
    ASSERT_EQ(headers[1].bytesRecorded, sysex.size() - kBufferSize);
    std::vector<uint8_t> joined(buffers[0].begin(), buffers[0].end());
    joined.insert(joined.end(), buffers[1].begin(), buffers[1].begin() + headers[1].bytesRecorded);
    EXPECT_EQ(joined, sysex);
}

TEST_F(InputTest, LongMessageWithoutBuffersIsDropped) {
    ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    // A long message has nowhere to go without a lent buffer; delivery reports false and the
    // client gets no notice.
    EXPECT_FALSE(vm::deliverLong(device, {0xF0, 0x01, 0xF7}));
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MIM_OPEN}));
}

TEST_F(InputTest, ResetHandsEveryLentBufferBackBeforeItReturns) {
    lendAll();
    ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(vm::deliverLong(device, {0xF0, 0x01, 0xF7}));
    ASSERT_EQ(midiInReset(handle), MMSYSERR_NOERROR);

    // The log is read without waiting for the service, so the reset itself must have delivered the
    // notices. The 3-byte message used the first buffer; the other two come back in lending order,
    // with zero bytes recorded to show that they hold no data.
    auto notices = log.notices();
    ASSERT_EQ(log.messages(),
              (std::vector<uint32_t>{MIM_OPEN, MIM_LONGDATA, MIM_LONGDATA, MIM_LONGDATA}));
    EXPECT_EQ(notices[2].param1, reinterpret_cast<uintptr_t>(&headers[1]));
    EXPECT_EQ(notices[3].param1, reinterpret_cast<uintptr_t>(&headers[2]));
    EXPECT_EQ(headers[2].bytesRecorded, 0u);
    for (auto& header : headers) {
        EXPECT_EQ(header.flags & MHDR_INQUEUE, 0u);
        EXPECT_EQ(midiInUnprepareHeader(handle, &header), MMSYSERR_NOERROR);
    }
    // The reset stopped input.
    EXPECT_FALSE(vm::deliverShort(device, 0x403C90, 1));
}

TEST_F(InputTest, RefusesBuffersNotPreparedOrAlreadyLent) {
    MIDIHDR unprepared{};
    unprepared.data = buffers[0].data();
    unprepared.bufferLength = kBufferSize;
    EXPECT_EQ(midiInAddBuffer(handle, &unprepared), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiInAddBuffer(handle, &headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInAddBuffer(handle, &headers[0]), MIDIERR_STILLPLAYING);
    // A lent header can be neither lent again nor unprepared until it comes back.
    EXPECT_EQ(midiInUnprepareHeader(handle, &headers[0]), MIDIERR_STILLPLAYING);
    ASSERT_EQ(midiInReset(handle), MMSYSERR_NOERROR);
}

TEST_F(InputTest, CloseReturnsAtOnceAndTheNoticeFollows) {
    ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
    // The handle is dead as soon as close returns, even though MIM_CLOSE may still be on its way.
    EXPECT_FALSE(vm::deliverShort(device, 0x403C90, 1));
    EXPECT_EQ(midiInStart(handle), MMSYSERR_INVALHANDLE);
    vm::waitIdle();
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MIM_OPEN, MIM_CLOSE}));
    handle = nullptr;
}

TEST_F(InputTest, UnpluggedDeviceDeliversNothingAndStillCloses) {
    ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    vm::unplug(device, false);
    EXPECT_FALSE(vm::deliverShort(device, 0x403C90, 1));
    // Losing the device does not invalidate the handle: the client still has to close it, and
    // still gets MIM_CLOSE.
    ASSERT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
    handle = nullptr;
    vm::waitIdle();
    EXPECT_EQ(log.messages(), (std::vector<uint32_t>{MIM_OPEN, MIM_CLOSE}));
}

TEST_F(InputTest, RealStampsCountFromStart) {
    ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    lendAll();
    // No stamp is passed here, so the service's own clock supplies it, in milliseconds since
    // midiInStart. The 30 ms sleep sets the lower bound; the upper one is loose to allow for a
    // slow machine.
    ASSERT_TRUE(vm::deliverLong(device, {0xF0, 0xF7}));
    auto stamp = log.notices().back().param2;
    EXPECT_GE(stamp, 30u);
    EXPECT_LT(stamp, 5000u);
}

} // namespace
