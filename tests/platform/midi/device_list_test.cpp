/*
 * Device numbers, names, capabilities and opens are checked through the numbered MIDI calls, with
 * virtual devices standing in for hardware. A test creates devices, then asks for them by number,
 * so the order of the list is itself under test. That list is shared by the whole process, which
 * is why the fixture empties it before and after a test. Opened handles are closed and the virtual
 * layer is left to go idle before results are read or the devices are removed.
 */
#include "platform/midi/device_registry.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/virtual_midi.h"

#include <exception>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace platform;
namespace vm = platform::virtual_midi;

// The tests here expect to find no devices at the start, since they count from zero and compare
// whole lists.
class DeviceListTest : public ::testing::Test {
protected:
    // Restricting the list to virtual devices keeps the machine's real ports out of the counts,
    // and the removal drops whatever an earlier test left behind.
    void SetUp() override {
        vm::useOnlyVirtualDevices();
        vm::removeAll();
    }
    void TearDown() override { vm::removeAll(); }
};

// Needs no devices, so it does without the fixture: parsing is plain text in, names out.
TEST(BackendListTest, ReadsACommaListInItsOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> backends;
    };
    // Spaces around a name are trimmed and empty entries dropped, so ",,jack," gives just "jack"
    // and an empty text gives an empty list, not a list with one empty name.
    const Case cases[] = {
        {"virtual", {"virtual"}},
        {"jack,alsa", {"jack", "alsa"}},
        {" alsa , virtual ", {"alsa", "virtual"}},
        {",,jack,", {"jack"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The quotes in the failure message make an empty text or outer spaces visible.
        EXPECT_EQ(midi_registry::parseBackendList(c.text), c.backends) << '"' << c.text << '"';
    }
}

TEST_F(DeviceListTest, NumbersEachDirectionFromZeroInCreationOrder) {
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    EXPECT_EQ(vm::createOutput("Out A"), 0u);
    EXPECT_EQ(vm::createOutput("Out B"), 1u);
    // Inputs count separately: this one gets number 0 although two outputs exist already.
    EXPECT_EQ(vm::createInput("In A"), 0u);
    EXPECT_EQ(midiOutGetNumDevs(), 2u);
    EXPECT_EQ(midiInGetNumDevs(), 1u);

    MIDIOUTCAPS outCaps{};
    ASSERT_EQ(midiOutGetDevCapsA(1, &outCaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(outCaps.productName, "Out B");
    MIDIINCAPS inCaps{};
    ASSERT_EQ(midiInGetDevCapsA(0, &inCaps), MMSYSERR_NOERROR);
    EXPECT_STREQ(inCaps.productName, "In A");

    // One past the last number in each direction: 2 with two outputs, 1 with one input.
    EXPECT_EQ(midiOutGetDevCapsA(2, &outCaps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiInGetDevCapsA(1, &inCaps), MMSYSERR_BADDEVICEID);
    // Output 0 exists, so the null pointer alone causes this error.
    EXPECT_EQ(midiOutGetDevCapsA(0, nullptr), MMSYSERR_INVALPARAM);

    vm::removeAll();
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    EXPECT_EQ(midiInGetNumDevs(), 0u);
}

// A desktop's ALSA lists its "Midi Through" port first; it sends nothing of
// its own, so a real device comes before it whatever the order it was listed in.
TEST_F(DeviceListTest, ThroughPortsComeAfterEveryOtherDevice) {
    const std::string through = "Midi Through:Midi Through Port-0 14:0";
    const std::string bridged = "a2j:Midi Through [14] (capture): Midi Through Port-0";
    for (const std::string& name :
         {through, std::string("Keystation 49"), bridged, std::string("Other")}) {
        (void)vm::createInput(name);
    }
    (void)vm::createOutput(through);
    (void)vm::createOutput("Synth");
    // Both groups keep their creation order. "Keystation 49" was created second but becomes number
    // 0, and the through port created first becomes number 2. The numbers returned at creation are
    // therefore ignored here.
    const std::vector<std::string> inputs{"Keystation 49", "Other", through, bridged};
    ASSERT_EQ(midiInGetNumDevs(), inputs.size());
    for (uint32_t n = 0; n < inputs.size(); ++n) EXPECT_EQ(midiInGetDeviceName(n), inputs[n]);
    EXPECT_EQ(midiOutGetDeviceName(0), "Synth");
    EXPECT_EQ(midiOutGetDeviceName(1), through);
}

// Another Varnel's ports, by ALSA's and JACK's names, come after everything,
// the through ports too; names that only begin like them stay in place.
TEST_F(DeviceListTest, AVarnelsOwnPortsComeLast) {
    const std::vector<std::string> own{"Varnel:MIDI out", "Varnel:MIDI in 129:0",
                                       "Varnel-01:MIDI out"};
    // Near misses, one for each part of the pattern: a longer word, a suffix that is not a number,
    // the name after another client's, and the name with no port behind it.
    const std::vector<std::string> others{"Varnelle:MIDI out", "Varnel-x:MIDI out",
                                          "Keys:Varnel:MIDI out", "Varnel"};
    const std::string through = "Midi Through:Midi Through Port-0 14:0";
    // The kinds are interleaved so that creation order alone cannot pass: own[0] is created first,
    // yet ends as number 5, behind four others and the through port.
    for (const std::string& name : {own[0], others[0], own[1], others[1], through, own[2],
                                    others[2], others[3]}) {
        (void)vm::createInput(name);
    }
    std::vector<std::string> expected = others;
    expected.push_back(through);
    expected.insert(expected.end(), own.begin(), own.end());
    ASSERT_EQ(midiInGetNumDevs(), expected.size());
    for (uint32_t n = 0; n < expected.size(); ++n) EXPECT_EQ(midiInGetDeviceName(n), expected[n]);
}

TEST_F(DeviceListTest, CapsCutNamesTo31BytesWithoutSplittingACharacterTheWholeNameStays) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // The longest name that fits whole. With two more bytes it is cut back to 31, while the name
    // with the accented letter stops at 30.
    const std::string thirtyOne(31, 'x');
    const Case cases[] = {
        {thirtyOne, thirtyOne},
        {thirtyOne + "yz", thirtyOne},
        // "é" is two bytes: at bytes 30 and 31 it would be cut in two.
        {std::string(30, 'x') + "\xC3\xA9" + "z", std::string(30, 'x')},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Devices pile up from case to case, so the number comes from the creation call. None of
        // these names is moved to the end of the list, so that number stays valid.
        uint32_t device = vm::createOutput(c.name);
        MIDIOUTCAPS caps{};
        ASSERT_EQ(midiOutGetDevCapsA(device, &caps), MMSYSERR_NOERROR);
        EXPECT_EQ(std::string(caps.productName), c.shown);
        EXPECT_EQ(midiOutGetDeviceName(device), c.name);
        EXPECT_EQ(midiInGetDeviceName(vm::createInput(c.name)), c.name);
    }
    // A number past the end gives an empty name, the same answer as for the device whose name is
    // empty.
    EXPECT_EQ(midiOutGetDeviceName(midiOutGetNumDevs()), "");
    EXPECT_EQ(midiInGetDeviceName(midiInGetNumDevs()), "");
}

TEST_F(DeviceListTest, MapperIsTheFirstOutput) {
    MIDIOUTCAPS caps{};
    HMIDIOUT handle = nullptr;
    // With no outputs at all the mapper has nothing to stand for and is refused like an unknown
    // number.
    EXPECT_EQ(midiOutGetDevCapsA(MIDI_MAPPER, &caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutOpen(&handle, MIDI_MAPPER, nullptr, 0), MMSYSERR_BADDEVICEID);

    uint32_t first = vm::createOutput("First");
    // A second output gives the mapper a wrong device it could pick.
    vm::createOutput("Second");
    // Named as itself, not as the device it opens.
    ASSERT_EQ(midiOutGetDevCapsA(MIDI_MAPPER, &caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.productName, "Default Output");
    EXPECT_EQ(midiOutGetDeviceName(MIDI_MAPPER), "Default Output");

    ASSERT_EQ(midiOutOpen(&handle, MIDI_MAPPER, nullptr, 0), MMSYSERR_NOERROR);
    // The low byte comes first: 0x90 is note on for channel 1, 0x3C is note 60 and 0x7F the
    // velocity.
    EXPECT_EQ(midiOutShortMsg(handle, 0x7F3C90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    // Wait before looking at what arrived, so that the count does not depend on timing.
    vm::waitIdle();
    ASSERT_EQ(vm::receivedBy(first).size(), 1u);
}

TEST_F(DeviceListTest, OpenRefusesUnknownDevicesAndSecondOpens) {
    uint32_t out = vm::createOutput("Out");
    uint32_t in = vm::createInput("In");
    HMIDIOUT output = nullptr;
    HMIDIIN input = nullptr;
    EXPECT_EQ(midiOutOpen(&output, out + 1, nullptr, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiInOpen(&input, in + 1, nullptr, 0), MMSYSERR_BADDEVICEID);
    // A refused open leaves the caller's handle null.
    EXPECT_EQ(output, nullptr);

    ASSERT_EQ(midiOutOpen(&output, out, nullptr, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInOpen(&input, in, nullptr, 0), MMSYSERR_NOERROR);
    HMIDIOUT second = nullptr;
    HMIDIIN secondIn = nullptr;
    // A device that is already open answers differently from one that does not exist, and the
    // handles opened first still close normally afterwards.
    EXPECT_EQ(midiOutOpen(&second, out, nullptr, 0), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiInOpen(&secondIn, in, nullptr, 0), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiOutClose(output), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(input), MMSYSERR_NOERROR);
    vm::waitIdle();
}

// Whatever an open throws is its failure: the device's slot is free again
// and the failure is told in the exception's words.
TEST_F(DeviceListTest, AnOpenThatThrowsFailsWithItsTextAndHoldsNoSlot) {
    const uint32_t out = vm::createOutput("Out");
    // The last case throws an int, which carries no text of its own, so a general message naming
    // the device is expected instead.
    const struct Case {
        std::exception_ptr failure;
        std::string text;
    } cases[] = {
        {std::make_exception_ptr(std::system_error(
             std::make_error_code(std::errc::resource_unavailable_try_again), "thread")),
         std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                           "thread")
             .what()},
        {std::make_exception_ptr(std::bad_alloc()), std::bad_alloc().what()},
        {std::make_exception_ptr(42),
         "The MIDI output \"Out\" could not be opened: it is in use or gone"},
    };
    for (const Case& c : cases) {
        vm::failOpens(out, c.failure);
        // More tries than there are slots: a failed open must not keep one.
        for (int n = 0; n < 70; ++n) {
            HMIDIOUT handle = nullptr;
            ASSERT_EQ(midiOutOpen(&handle, out, nullptr, 0), MMSYSERR_ALLOCATED) << c.text;
            EXPECT_EQ(handle, nullptr);
        }
        EXPECT_EQ(midiOutGetOpenFailure(out), c.text);
    }
    // A null exception ends the forced failures, and the same device opens again.
    vm::failOpens(out, nullptr);
    HMIDIOUT handle = nullptr;
    ASSERT_EQ(midiOutOpen(&handle, out, nullptr, 0), MMSYSERR_NOERROR);
    // A successful open clears the text left by the failure before it.
    EXPECT_EQ(midiOutGetOpenFailure(out), "");
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    vm::waitIdle();
}

} // namespace
