#include "out_port_fixture.h"

#include <atomic>
#include <cstdlib>
#include <gmock/gmock.h>
#include <new>

using testing::ElementsAre;
using testing::IsEmpty;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OUT_PORT_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OUT_PORT_TEST_SANITIZED 1
#endif

#ifndef OUT_PORT_TEST_SANITIZED
namespace {
// Counts down the array allocations that may fail; the one at 0 fails.
std::atomic<int> gArraysBeforeFailure{-1};
} // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (gArraysBeforeFailure.fetch_sub(1) == 0) return nullptr;
    return std::malloc(size ? size : 1);
}
#endif

TEST_F(OutPortTest, OpenFailsWhenTheClockCannotTakeThePort) {
#ifdef OUT_PORT_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers own operator new";
#else
    gArraysBeforeFailure.store(1); // the queue is had, the enlarged port array is not
    EXPECT_EQ(OutPortOpen(owner_, uint16_t(device_), MidiHandleOf(&clock_), 0x3320), kMidiNoMemory);
    gArraysBeforeFailure.store(-1);
    EXPECT_EQ(clock_.linkedPorts.load()[0], nullptr);
    Pump();
    EXPECT_THAT(OwnerMessages(), IsEmpty()) << "the owner never had the port";
    Close(Open(0x3320, true)); // the device was closed again
#endif
}

// Two buffers asked for, one made: the credit still allows two, but a byte
// must not go into the one buffer while the device holds it.
TEST_F(OutPortTest, FewerBuffersThanCreditNeverOverwriteOneWithTheDevice) {
#ifdef OUT_PORT_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers own operator new";
#else
    platform::virtual_midi::setLongCompletion(device_,
                                              platform::virtual_midi::LongCompletion::Manual);
    gArraysBeforeFailure.store(4); // queue, buffer list, notices, first data area; not the second
    OutPort* port = Open(0x10002, false);
    gArraysBeforeFailure.store(-1);
    ASSERT_NE(port->bufferList[0], nullptr);
    ASSERT_EQ(port->bufferList[1], nullptr);
    const std::vector<MidiEvent> first = SysexMessage(0, 6);
    const std::vector<MidiEvent> second = SysexMessage(0, 6, 0x40);
    for (const MidiEvent& byte : first) ASSERT_EQ(OutPortPut(MidiHandleOf(port), byte), 0);
    Pump(); // with the device
    EXPECT_EQ(OutPortPut(MidiHandleOf(port), second[0]), -1);
    EXPECT_EQ(platform::virtual_midi::completeLongMessages(device_), 1u);
    Pump();
    for (const MidiEvent& byte : second) ASSERT_EQ(OutPortPut(MidiHandleOf(port), byte), 0);
    Pump();
    EXPECT_EQ(platform::virtual_midi::completeLongMessages(device_), 1u);
    std::vector<std::vector<uint8_t>> expected;
    for (const auto* message : {&first, &second}) {
        expected.emplace_back();
        for (const MidiEvent& e : *message) expected.back().push_back(e.data1);
    }
    EXPECT_EQ(LongMessagesOf(device_), expected);
    Close(port);
#endif
}
