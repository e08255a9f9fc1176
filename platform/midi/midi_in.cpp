/*
 * Opens, runs and closes MIDI inputs and passes what a backend receives to the owner's callback.
 * An open claims a pool slot and connects it to the backend, which delivers through receivedShort
 * and receivedLong; both let a message in only while the device's state is open and started. Long
 * messages are copied into buffers the owner lent with midiInAddBuffer and return through the
 * callback. Stop, reset and close first clear state bits, then wait for receivers still inside.
 * Open and close notices are posted to the service thread.
 */
#include "platform/timer/timer.h"
#include "platform/midi/device_pool.h"
#include "platform/midi/device_registry.h"
#include "platform/midi/header_flags.h"
#include "platform/midi/lent_buffers.h"
#include "platform/midi/midi_service.h"
#include "platform/midi/open_failures.h"
#include "platform/midi/product_name.h"
#include "platform/midi/service_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace platform {

namespace {
// The arrival of the message whose MIM_DATA callback runs on this thread.
thread_local std::optional<int64_t> deliveredArrivalNs;
} // namespace

struct MidiInDevice final : midi_backend::InputSink {
    std::atomic<uint32_t> state{0};
    std::atomic<int64_t> startedAtNs{0};
    MidiInCallback callback = nullptr;
    uintptr_t instance = 0;
    midi_device::LentBuffers lent;
    std::unique_ptr<midi_backend::InputConnection> connection;

    // Both bits are needed to receive: a stop clears only kStarted, so the device can be started
    // again, while a close clears both.
    static constexpr uint32_t kRunning = midi_device::kOpen | midi_device::kStarted;

    void notify(uint32_t message, uintptr_t param1, uintptr_t param2) {
        if (callback != nullptr) callback(this, message, instance, param1, param2);
    }

    bool receivedShort(uint32_t message, uint32_t timestampMs,
                       int64_t arrivalNs) noexcept override {
        if (!midi_device::enter(state, kRunning)) return false;
        // Set only around the callback, so that midiInArrivalNs called later on this thread falls
        // back to the current time and not to an old message's.
        deliveredArrivalNs = arrivalNs;
        notify(MIM_DATA, message, timestampMs);
        deliveredArrivalNs.reset();
        midi_device::leave(state);
        return true;
    }

    // A message longer than one buffer goes on in the next lent buffer; what
    // finds no buffer is lost, as on a device whose owner lent too few.
    bool receivedLong(const uint8_t* bytes, size_t length) noexcept override {
        if (!midi_device::enter(state, kRunning)) return false;
        // Taken once, so every part of a split message carries the same time.
        uint32_t stamp = millisecondsSinceStart();
        bool whole = true;
        while (length > 0) {
            MIDIHDR* header = lent.take();
            if (header == nullptr) {
                whole = false;
                break;
            }
            // With 256-byte buffers a 600-byte message fills three: 256, 256 and 88 bytes. If only
            // two are lent, the last 88 bytes are lost and the result is false.
            size_t part = std::min<size_t>(length, header->bufferLength);
            std::memcpy(header->data, bytes, part);
            header->bytesRecorded = static_cast<uint32_t>(part);
            bytes += part;
            length -= part;
            handBack(header, stamp);
        }
        midi_device::leave(state);
        return whole;
    }

    uint32_t millisecondsSinceStart() const noexcept override {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        auto sinceStart =
            std::chrono::nanoseconds(now).count() - startedAtNs.load(std::memory_order_acquire);
        // Whole milliseconds, rounded down: 2,500,000 ns gives 2. The 32-bit result wraps after
        // about 49.7 days.
        return static_cast<uint32_t>(sinceStart / 1'000'000);
    }

    void handBack(MIDIHDR* header, uint32_t stamp) {
        // The flags change before the callback runs, so the owner can lend the same header again
        // from inside it; midiInAddBuffer refuses one still marked MHDR_INQUEUE.
        header->flags = (header->flags & ~MHDR_INQUEUE) | MHDR_DONE;
        notify(MIM_LONGDATA, reinterpret_cast<uintptr_t>(header), stamp);
    }

    // On the service thread, with input stopped.
    void handBackAllLent() {
        while (MIDIHDR* header = lent.take()) {
            // A length of 0 tells the owner that the buffer comes back unused.
            header->bytesRecorded = 0;
            handBack(header, millisecondsSinceStart());
        }
    }

    void stop() {
        // The bit goes first: new messages are then turned away, and the wait has only those
        // already inside to outlast.
        state.fetch_and(~midi_device::kStarted, std::memory_order_acq_rel);
        midi_device::waitUntilNoneInside(state);
    }
};

namespace {

using midi_registry::Direction;

constexpr size_t kMaxOpenInputs = 64;

midi_device::DevicePool<MidiInDevice, kMaxOpenInputs>& inputs() {
    // Never deleted, so no destructor runs at exit while other threads may still use a device.
    static auto* pool = new midi_device::DevicePool<MidiInDevice, kMaxOpenInputs>;
    return *pool;
}

MidiInDevice* openInput(HMIDIIN handle) {
    MidiInDevice* device = inputs().find(handle);
    if (device == nullptr) return nullptr;
    // Being found in the pool is not enough: a device whose close has begun has lost kOpen and is
    // refused here.
    return (device->state.load(std::memory_order_acquire) & midi_device::kOpen) != 0 ? device
                                                                                     : nullptr;
}

} // namespace

int64_t midiInArrivalNs() {
    return deliveredArrivalNs ? *deliveredArrivalNs : timeGetTimeNs();
}

uint32_t midiInGetNumDevs() {
    return midi_registry::deviceCount(Direction::Input);
}

MMRESULT midiInGetDevCapsA(uint32_t device, MIDIINCAPS* caps) {
    if (caps == nullptr) return MMSYSERR_INVALPARAM;
    auto listed = midi_registry::listedDevice(Direction::Input, device);
    if (!listed) return MMSYSERR_BADDEVICEID;
    midi_device::copyProductName(listed->name, caps->productName);
    return MMSYSERR_NOERROR;
}

std::string midiInGetDeviceName(uint32_t device) {
    auto listed = midi_registry::listedDevice(Direction::Input, device);
    return listed ? listed->name : std::string();
}

MMRESULT midiInOpen(HMIDIIN* handle, uint32_t deviceNumber, MidiInCallback callback,
                    uintptr_t instance, uint32_t flags) {
    if (handle == nullptr || (flags != 0 && flags != CALLBACK_FUNCTION)) {
        return MMSYSERR_INVALPARAM;
    }
    *handle = nullptr;
    auto listed = midi_registry::listedDevice(Direction::Input, deviceNumber);
    if (!listed) return open_failures::refuse(Direction::Input, deviceNumber, MMSYSERR_BADDEVICEID);
    MidiInDevice* device = inputs().claim();
    if (device == nullptr)
        return open_failures::refuse(Direction::Input, deviceNumber, MMSYSERR_NOMEM);
    // With flags 0 the callback is dropped, and the device opens without giving any notices.
    device->callback = flags == CALLBACK_FUNCTION ? callback : nullptr;
    device->instance = instance;
    // Set after callback and instance are in place. kStarted stays clear, so messages that arrive
    // before midiInStart are refused.
    device->state.fetch_or(midi_device::kOpen, std::memory_order_release);
    device->connection = open_failures::openListed<midi_backend::InputConnection>(
        Direction::Input, deviceNumber, listed->name,
        [&] { return listed->backend->openInput(listed->index, listed->name, *device); });
    if (!device->connection) {
        device->state.store(0, std::memory_order_release);
        return MMSYSERR_ALLOCATED;
    }
    midi_service::post([device] { device->notify(MIM_OPEN, 0, 0); });
    *handle = device;
    return MMSYSERR_NOERROR;
}

std::string midiInGetOpenFailure(uint32_t deviceNumber) {
    return open_failures::text(Direction::Input, deviceNumber);
}

MMRESULT midiInStart(HMIDIIN handle) {
    MidiInDevice* device = openInput(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    if ((device->state.load(std::memory_order_acquire) & midi_device::kStarted) == 0) {
        auto now = std::chrono::steady_clock::now().time_since_epoch();
        // Stored before kStarted is set, so that the first message let in is timed from this
        // start. A second start while running skips this and leaves the time base alone.
        device->startedAtNs.store(std::chrono::nanoseconds(now).count(), std::memory_order_release);
        device->state.fetch_or(midi_device::kStarted, std::memory_order_acq_rel);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStop(HMIDIIN handle) {
    MidiInDevice* device = openInput(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    // Lent buffers stay queued for the next start; midiInReset is what returns them.
    device->stop();
    return MMSYSERR_NOERROR;
}

MMRESULT midiInReset(HMIDIIN handle) {
    MidiInDevice* device = openInput(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    device->stop();
    // Comes after the stop, so no receivedLong is filling a buffer while the queue is emptied.
    midi_service::runAndWait([device] { device->handBackAllLent(); });
    return MMSYSERR_NOERROR;
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, MIDIHDR* header) {
    // Asks only whether the pool finds the handle, not whether kOpen is set, unlike the calls that
    // go through openInput.
    return midi_device::prepareHeader(inputs().find(handle) != nullptr, header);
}

MMRESULT midiInUnprepareHeader(HMIDIIN handle, MIDIHDR* header) {
    return midi_device::unprepareHeader(inputs().find(handle) != nullptr, header);
}

MMRESULT midiInAddBuffer(HMIDIIN handle, MIDIHDR* header) {
    MidiInDevice* device = openInput(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->data == nullptr || header->bufferLength == 0) {
        return MMSYSERR_INVALPARAM;
    }
    if ((header->flags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
    if ((header->flags & MHDR_INQUEUE) != 0) return MIDIERR_STILLPLAYING;
    header->bytesRecorded = 0;
    // Marked before it is lent, since a receiver may take and finish the header as soon as it is
    // in the queue. A prepared and done header goes from 0x3 to 0x6; if the lending fails, it
    // drops to 0x2.
    header->flags = (header->flags & ~MHDR_DONE) | MHDR_INQUEUE;
    if (!device->lent.lend(header)) {
        header->flags &= ~MHDR_INQUEUE;
        return MMSYSERR_NOMEM;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN handle) {
    MidiInDevice* device = inputs().find(handle);
    if (device == nullptr) return MMSYSERR_INVALHANDLE;
    // Clearing the bits and reading the old ones is one atomic step, so of two closes at once only
    // one sees kOpen and goes on; the other gets MMSYSERR_INVALHANDLE.
    uint32_t before = device->state.fetch_and(~(midi_device::kOpen | midi_device::kStarted),
                                              std::memory_order_acq_rel);
    if ((before & midi_device::kOpen) == 0) return MMSYSERR_INVALHANDLE;
    midi_device::waitUntilNoneInside(device->state);
    // Ended only once no receiver is inside, and before the lent buffers are handed back.
    device->connection.reset();
    // The buffers return before MIM_CLOSE, so that it is the last notice. The state goes to 0
    // last, after the callback is cleared, so that the slot is not given up while this task still
    // uses it.
    midi_service::post([device] {
        device->handBackAllLent();
        device->notify(MIM_CLOSE, 0, 0);
        device->callback = nullptr;
        device->state.store(0, std::memory_order_release);
    });
    return MMSYSERR_NOERROR;
}

} // namespace platform
