#include "platform/midi/device_pool.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/header_flags.h"
#include "platform/midi/jack/client_close.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/open_failures.h"
#include "platform/midi/product_name.h"
#include "platform/midi/scheduled_sender.h"
#include "platform/midi/service_thread.h"
#include "platform/timer/manual_timer.h"
#include "platform/timer/timer.h"

namespace platform {

struct MidiOutDevice final : midi_backend::LongMessageSink {
    std::atomic<uint32_t> state{0};
    std::atomic<uint32_t> longsInFlight{0};
    MidiOutCallback callback = nullptr;
    uintptr_t instance = 0;
    std::unique_ptr<midi_backend::OutputConnection> connection;
    // For a connection that cannot place messages in time; ends before it.
    std::unique_ptr<midi_device::ScheduledSender> sender;
    // Short messages the connection or the sender refused since the open.
    std::atomic<uint64_t> refusedNotes{0};
    std::atomic<uint64_t> refusedOthers{0};

    // A refused message is lost: counted, so that the loss can be said.
    MMRESULT sent(bool taken, uint32_t message) {
        if (taken) return MMSYSERR_NOERROR;
        ((message & 0xE0) == 0x80 ? refusedNotes : refusedOthers)
            .fetch_add(1, std::memory_order_relaxed);
        return MMSYSERR_ERROR;
    }

    void notify(uint32_t message, uintptr_t param1) {
        if (callback != nullptr) callback(this, message, instance, param1, 0);
    }

    void longMessageDone(MIDIHDR* header) override {
        // Posted because a connection may call this from inside sendLong, as MessagePortOutput
        // does; the owner's callback then does not run within its own send.
        midi_service::post([this, header] {
            header->flags = (header->flags & ~MHDR_INQUEUE) | MHDR_DONE;
            notify(MOM_DONE, reinterpret_cast<uintptr_t>(header));
            // Lowered after the callback, so a count of zero means that the owner has been told of
            // every header. The release pairs with the acquire load in midiOutReset.
            longsInFlight.fetch_sub(1, std::memory_order_release);
        });
    }
};

namespace {

using midi_registry::Direction;

constexpr size_t kMaxOpenOutputs = 64;

midi_device::DevicePool<MidiOutDevice, kMaxOpenOutputs>& outputs() {
    static auto* pool = new midi_device::DevicePool<MidiOutDevice, kMaxOpenOutputs>;
    return *pool;
}

// Linux has no MIDI mapper. What a user expects of "the default output" is
// the first device in the list: the built-in synthesizer when it is enabled,
// otherwise the first port of the system.
uint32_t resolveMapper(uint32_t deviceNumber) {
    return deviceNumber == MIDI_MAPPER ? 0 : deviceNumber;
}

// The mapper's own name, so that a device menu listing it does not show the
// first device's name twice.
constexpr const char* kMapperName = "Default Output";

// A send on an open device: the device cannot be torn down while inside.
template <typename Send> MMRESULT withOpenDevice(HMIDIOUT handle, Send send) {
    MidiOutDevice* device = outputs().find(handle);
    // Refuses an unknown handle and one whose close has begun. Past this point the connection
    // exists, so the sends use it without a null check.
    if (device == nullptr || !midi_device::enter(device->state, midi_device::kOpen)) {
        return MMSYSERR_INVALHANDLE;
    }
    MMRESULT result = send(*device);
    midi_device::leave(device->state);
    return result;
}

// Manual timing sends at once, so that tests and the simulator see every
// message by the time the call returns.
bool sendsThroughSender(const MidiOutDevice& device) {
    return device.sender && !manual_timer::enabled();
}

// What waits for a later time, in the sender and in the connection: so that
// nothing sounds after a stop or a reset, and no note hangs.
void cancelWaiting(MidiOutDevice& device) {
    if (device.sender) device.sender->cancel();
    device.connection->cancelScheduled();
}

} // namespace

uint32_t midiOutGetNumDevs() {
    return midi_registry::deviceCount(Direction::Output);
}

MMRESULT midiOutGetDevCapsA(uint32_t device, MIDIOUTCAPS* caps) {
    if (caps == nullptr) return MMSYSERR_INVALPARAM;
    // The mapper needs a device behind it: with an empty list MIDI_MAPPER becomes 0, which is not
    // listed, and the call fails with MMSYSERR_BADDEVICEID.
    auto listed = midi_registry::listedDevice(Direction::Output, resolveMapper(device));
    if (!listed) return MMSYSERR_BADDEVICEID;
    midi_device::copyProductName(device == MIDI_MAPPER ? kMapperName : listed->name,
                                 caps->productName);
    return MMSYSERR_NOERROR;
}

std::string midiOutGetDeviceName(uint32_t device) {
    auto listed = midi_registry::listedDevice(Direction::Output, resolveMapper(device));
    if (!listed) return {};
    return device == MIDI_MAPPER ? kMapperName : listed->name;
}

MMRESULT midiOutOpen(HMIDIOUT* handle, uint32_t deviceNumber, MidiOutCallback callback,
                     uintptr_t instance, uint32_t flags) {
    if (handle == nullptr || (flags != 0 && flags != CALLBACK_FUNCTION)) {
        return MMSYSERR_INVALPARAM;
    }
    *handle = nullptr;
    const uint32_t number = resolveMapper(deviceNumber);
    auto listed = midi_registry::listedDevice(Direction::Output, number);
    if (!listed) return open_failures::refuse(Direction::Output, number, MMSYSERR_BADDEVICEID);
    MidiOutDevice* device = outputs().claim();
    if (device == nullptr) return open_failures::refuse(Direction::Output, number, MMSYSERR_NOMEM);
    device->callback = flags == CALLBACK_FUNCTION ? callback : nullptr;
    device->instance = instance;
    device->refusedNotes.store(0, std::memory_order_relaxed);
    device->refusedOthers.store(0, std::memory_order_relaxed);
    // The sender's thread starts inside the open, so that a thread that
    // cannot start fails it like the device would, and closes the device.
    device->connection = open_failures::openListed<midi_backend::OutputConnection>(
        Direction::Output, number, listed->name, [&] {
            auto connection = listed->backend->openOutput(listed->index, listed->name, *device);
            if (connection && !connection->placesInTime())
                device->sender = midi_device::ScheduledSender::start(*connection);
            return connection;
        });
    if (!device->connection) {
        device->state.store(0, std::memory_order_release);
        return MMSYSERR_ALLOCATED;
    }
    device->state.fetch_or(midi_device::kOpen, std::memory_order_release);
    midi_service::post([device] { device->notify(MOM_OPEN, 0); });
    *handle = device;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t message) {
    return withOpenDevice(handle, [message](MidiOutDevice& device) {
        if (sendsThroughSender(device)) {
            return device.sent(device.sender->send(message, timeGetTimeNs()), message);
        }
        return device.sent(device.connection->sendShort(message), message);
    });
}

MMRESULT midiOutShortMsgAt(HMIDIOUT handle, uint32_t message, int64_t dueNs) {
    return withOpenDevice(handle, [message, dueNs](MidiOutDevice& device) {
        if (sendsThroughSender(device))
            return device.sent(device.sender->send(message, dueNs), message);
        return device.sent(device.connection->sendShortAt(message, dueNs), message);
    });
}

MMRESULT midiOutCancelScheduled(HMIDIOUT handle) {
    return withOpenDevice(handle, [](MidiOutDevice& device) {
        cancelWaiting(device);
        return MMSYSERR_NOERROR;
    });
}

bool midiOutHasScheduled(HMIDIOUT handle) {
    bool waiting = false;
    (void)withOpenDevice(handle, [&waiting](MidiOutDevice& device) {
        waiting = (device.sender && device.sender->holdsAny()) || device.connection->hasScheduled();
        return MMSYSERR_NOERROR;
    });
    return waiting;
}

uint64_t midiOutSentEarly(HMIDIOUT handle) {
    uint64_t early = 0;
    (void)withOpenDevice(handle, [&early](MidiOutDevice& device) {
        early = device.sender ? device.sender->sentEarly() : 0;
        return MMSYSERR_NOERROR;
    });
    return early;
}

MidiOutDropped midiOutDropped(HMIDIOUT handle) {
    MidiOutDropped dropped;
    (void)withOpenDevice(handle, [&dropped](MidiOutDevice& device) {
        dropped = device.connection->dropped();
        dropped.notes += device.refusedNotes.load(std::memory_order_relaxed);
        dropped.others += device.refusedOthers.load(std::memory_order_relaxed);
        return MMSYSERR_NOERROR;
    });
    return dropped;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MIDIHDR* header) {
    return midi_device::prepareHeader(outputs().find(handle) != nullptr, header);
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MIDIHDR* header) {
    return midi_device::unprepareHeader(outputs().find(handle) != nullptr, header);
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MIDIHDR* header) {
    if (header == nullptr || header->data == nullptr || header->bufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    return withOpenDevice(handle, [header](MidiOutDevice& device) {
        if ((header->flags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
        // A header still on its way cannot be sent twice; it is free again once its MOM_DONE task
        // has cleared the flag.
        if ((header->flags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
        // Flag and count are set before sendLong, which may finish the header before it returns.
        // Done the other way round, the service thread could clear the flag first and the header
        // would then look queued for good.
        header->flags = (header->flags & ~MHDR_DONE) | MHDR_INQUEUE;
        device.longsInFlight.fetch_add(1, std::memory_order_relaxed);
        device.connection->sendLong(header);
        return MMSYSERR_NOERROR;
    });
}

MMRESULT midiOutReset(HMIDIOUT handle) {
    MidiOutDevice* device = outputs().find(handle);
    MMRESULT result = withOpenDevice(handle, [](MidiOutDevice& open) {
        cancelWaiting(open);
        open.connection->reset();
        return MMSYSERR_NOERROR;
    });
    // Every long message is back with its owner before the reset returns, so
    // the owner may free its buffers right after.
    if (result == MMSYSERR_NOERROR && device->longsInFlight.load(std::memory_order_acquire) != 0) {
        midi_service::waitIdle();
    }
    return result;
}

bool midiOutIsLost(HMIDIOUT handle) {
    // Stays false when the handle is not open, as the lambda is then not run.
    bool lost = false;
    (void)withOpenDevice(handle, [&lost](MidiOutDevice& device) {
        lost = device.connection->lost();
        return MMSYSERR_NOERROR;
    });
    return lost;
}

std::string midiOutGetLossReason(HMIDIOUT handle) {
    std::string reason;
    (void)withOpenDevice(handle, [&reason](MidiOutDevice& device) {
        if (device.connection->lost()) reason = device.connection->lossReason();
        return MMSYSERR_NOERROR;
    });
    return reason;
}

bool midiOutIsStalled(HMIDIOUT handle) {
    bool stalled = false;
    (void)withOpenDevice(handle, [&stalled](MidiOutDevice& device) {
        stalled = !device.connection->lost() && device.connection->stalled();
        return MMSYSERR_NOERROR;
    });
    return stalled;
}

bool midiClosesHeldUp() {
    return jack_backend::closesHeldUp() != 0;
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    MidiOutDevice* device = outputs().find(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    uint32_t before = device->state.fetch_and(~midi_device::kOpen, std::memory_order_acq_rel);
    if ((before & midi_device::kOpen) == 0) return MMSYSERR_INVALHANDLE;
    midi_device::waitUntilNoneInside(device->state);
    // The sender's thread ends, having let its note-offs go, before the
    // connection it sends to.
    device->sender.reset();
    device->connection->cancelScheduled();
    device->connection.reset();
    midi_service::post([device] {
        device->notify(MOM_CLOSE, 0);
        device->callback = nullptr;
        device->state.store(0, std::memory_order_release);
    });
    return MMSYSERR_NOERROR;
}

void midiWaitForCallbacks() {
    // Inputs and outputs share this one service, so the wait covers posted notices of both.
    // MIM_DATA is not among them: it is called straight from the backend's thread.
    midi_service::waitIdle();
}

std::string midiOutGetOpenFailure(uint32_t deviceNumber) {
    return open_failures::text(Direction::Output, resolveMapper(deviceNumber));
}

void midiRefreshDevices() {
    midi_registry::refresh();
}

} // namespace platform
