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
