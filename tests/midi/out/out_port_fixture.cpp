/*
 * Gives the port tests a closed world: virtual outputs that record what they receive, an owner
 * window that records what it is told, and a clock that moves only when Step is called. Linked
 * ports stand in the clock's null-terminated array, which Step walks; posted messages and device
 * callbacks take effect through Pump. SetUp builds these parts before a port can be opened, and
 * TearDown expects the ports to be closed first.
 */
#include "out_port_fixture.h"

#include "midi/sync/sync_step.h"

using namespace platform;

namespace {

LRESULT RecordingOwnerProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    OwnerMessages().push_back({message, wParam, lParam});
    return 0;
}

} // namespace

// One list serves the whole process, so SetUp empties it for each test.
std::vector<PostedMessage>& OwnerMessages() {
    static std::vector<PostedMessage> messages;
    return messages;
}

std::vector<uint32_t> ShortMessagesOf(uint32_t device) {
    std::vector<uint32_t> messages;
    for (const auto& received : virtual_midi::receivedBy(device)) {
        if (!received.isLong) messages.push_back(received.shortMessage);
    }
    return messages;
}

std::vector<std::vector<uint8_t>> LongMessagesOf(uint32_t device) {
    std::vector<std::vector<uint8_t>> messages;
    for (const auto& received : virtual_midi::receivedBy(device)) {
        if (received.isLong) messages.push_back(received.bytes);
    }
    return messages;
}

std::vector<MidiEvent> SysexMessage(uint32_t time, size_t size, uint8_t first) {
    std::vector<MidiEvent> bytes{Event(time, 0xF0, 0xF0)};
    // Written as i + 2 < size so that a size below 2 cannot wrap round; it yields just 0xF0 and
    // 0xF7. The mask keeps data bytes below 0x80 in long messages. Only the first byte carries the
    // time, so the whole message is due at once.
    for (size_t i = 0; i + 2 < size; ++i)
        bytes.push_back(Event(0, 0xF0, uint8_t((first + i) & 0x7F)));
    bytes.push_back(Event(0, 0xF0, 0xF7));
    return bytes;
}

void OutPortTest::SetUp() {
    virtual_midi::useOnlyVirtualDevices();
    // The initializer of a static runs once, so the window classes are registered by the first
    // test and stay for the later ones.
    static const bool registered = [] {
        (void)OutPortRegisterClass();
        WNDCLASSA ownerClass;
        ownerClass.windowProc = RecordingOwnerProc;
        ownerClass.className = "OutPortTestOwner";
        return RegisterClassA(&ownerClass) != 0;
    }();
    ASSERT_TRUE(registered);
    device_ = virtual_midi::createOutput("Test Out");
    owner_ = CreateWindowExA(0, "OutPortTestOwner", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(owner_, nullptr);
    clock_.linkedPorts = new OutPort* [1] { nullptr };
    OwnerMessages().clear();
}

void OutPortTest::TearDown() {
    // Closing finishes through messages, so they are delivered before the array is checked and
    // freed.
    Pump();
    EXPECT_EQ(clock_.linkedPorts.load()[0], nullptr) << "a port was left open";
    delete[] clock_.linkedPorts.load();
    (void)DestroyWindow(owner_);
    virtual_midi::removeAll();
}

OutPort* OutPortTest::Open(uint32_t flags, bool linked) {
    const MidiHandle handle =
        OutPortOpen(owner_, uint16_t(device_), linked ? MidiHandleOf(&clock_) : 0, flags);
    EXPECT_FALSE(MidiHandleIsError(handle)) << "error " << handle;
    return MidiRecordOf<OutPort>(handle);
}

void OutPortTest::Close(OutPort* port) {
    EXPECT_EQ(OutPortClose(MidiHandleOf(port)), 1);
    Pump();
}

void OutPortTest::Step(uint32_t songPosition) {
    // If the step is refused, the function returns here, with nothing drained and no step to end.
    ASSERT_TRUE(SyncBeginStep(&clock_));
    clock_.songPosition = songPosition;
    for (OutPort** port = clock_.linkedPorts.load(); *port; ++port)
        (void)SyncServePort(*port, &clock_, 0);
    SyncEndStep(&clock_);
}

void OutPortTest::Pump() {
    // A port that asks for a refill with every refill would never let this end.
    for (int round = 0; round < 10000; ++round) {
        // Callbacks can post messages and delivered messages can give the device new work, so both
        // are repeated until a round delivers nothing.
        virtual_midi::waitIdle();
        if (PumpMessages() == 0) return;
    }
    ADD_FAILURE() << "messages never stopped coming";
}
