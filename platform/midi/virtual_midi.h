#pragma once

// In-process MIDI devices for tests and tools. They join the device lists when
// the "virtual" backend is enabled (VARNEL_MIDI_BACKENDS, or useOnlyVirtualDevices
// below), after the devices of every other backend. Deterministic: callbacks run
// on the service thread, and every call below that makes a callback waits until
// it has run. Completed long messages (MOM_DONE) and close notices follow
// asynchronously, as on a real device: waitIdle() waits for them.

#include "platform/midi/midi_service.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace platform::virtual_midi {

struct ReceivedMessage {
    bool isLong = false;
    uint32_t shortMessage = 0;  // packed, status in the low byte (short messages)
    std::vector<uint8_t> bytes; // the whole long message (long messages)
    uint64_t mark = 0;          // the mark in force when the message arrived
    // On platform::timeGetTimeNs' clock: when the message was due (a message
    // sent with no time is due as it arrives), and when it arrived.
    int64_t dueNs = 0;
    int64_t receivedNs = 0;
};

enum class LongCompletion { Immediate, Manual };

// Makes the virtual backend the only one, whatever VARNEL_MIDI_BACKENDS says.
void useOnlyVirtualDevices();

// Creates devices; returns their device numbers in the platform's lists.
// Throws std::logic_error when the virtual backend is not enabled.
uint32_t createOutput(const std::string& name);
uint32_t createInput(const std::string& name);
// Removes every virtual device (open ones behave as unplugged).
void removeAll();

void setMark(uint64_t mark);
// A device holds up to 65536 messages that none of these has read yet; a
// sender that finds it full loses its message, and the next read throws
// std::overflow_error.
std::vector<ReceivedMessage> receivedBy(uint32_t outputDevice);
std::vector<ReceivedMessage> takeReceived(uint32_t outputDevice);
unsigned resetCount(uint32_t outputDevice);

void setLongCompletion(uint32_t outputDevice, LongCompletion mode);
// Hands back every long message waiting on a Manual device, waits for their
// MOM_DONE callbacks and returns how many. A reset or close hands them back too.
unsigned completeLongMessages(uint32_t outputDevice);

// Delivers an input message through the device's callback, as the service thread
// would; returns false if the device is not open and started.
bool deliverShort(uint32_t inputDevice, uint32_t message, uint32_t timestampMs);
bool deliverLong(uint32_t inputDevice, const std::vector<uint8_t>& bytes);

// For tests of a stalled sender (a thread stopped by a debugger, a suspended
// machine): while an output is held, every short message sent to it waits
// inside the send until the output is let go. heldSenders counts the waiting.
void holdSends(uint32_t outputDevice, bool hold);
unsigned heldSenders(uint32_t outputDevice);

// Makes a device behave as unplugged: sends fail quietly (long messages come
// back unsent), nothing is delivered, and a close still completes. An output
// tells `reason` as the loss's (platform::midiOutGetLossReason).
void unplug(uint32_t device, bool output, const std::string& reason = {});

// Every open of the output throws `failure` from inside the backend, as a
// device whose thread cannot start would; none opens it again.
void failOpens(uint32_t outputDevice, std::exception_ptr failure);

// Waits until every callback queued so far has run.
void waitIdle();

} // namespace platform::virtual_midi
