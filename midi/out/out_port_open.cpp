/*
 * Opens an output port and answers questions about its device. OutPortOpen allocates the record,
 * its queue and a hidden window, opens the device, unpacks sizes and limits from portFlags, makes
 * the system-exclusive buffers and last links the port to a clock. A failure, other than that of
 * the buffers, undoes the steps before it and returns an error code in place of the handle.
 * Notices are filled in ahead, so that later code need only post them.
 */
#include "midi/messages.h"
#include "midi/out/out_port_buffers.h"
#include "midi/sync/sync_clock.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace platform;

namespace {

constexpr uint16_t kMapperDevice = 0xFFFF;
// Indices above 4 would overflow the 16-bit sizes; they take the largest size.
constexpr uint32_t kLargestSizeIndex = 4;

// Each step of the index makes the size four times larger: 0 gives 64, 1 gives 256, and 4 gives 64
// << 8 = 16384.
uint16_t SizeOfIndex(uint32_t index) {
    return uint16_t(64u << 2 * std::min(index, kLargestSizeIndex));
}

// Merely widened, 0xFFFF would ask for device 65535 and not for the mapper, whose number is all
// ones in 32 bits.
uint32_t ServiceDeviceNumber(uint16_t device) {
    return device == kMapperDevice ? MIDI_MAPPER : device;
}

void SetNotice(PostedNotice& notice, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    notice.window = window;
    notice.message = message;
    notice.wParam = wParam;
    notice.lParam = lParam;
}

void SetUpSysexBuffers(OutPort* port, uint32_t portFlags) {
    if ((portFlags & kPortUseSysexBuffers) == 0) return;
    // Without buffers the port still opens: it loses the flag and gets the filter of a port that
    // never asked for them.
    if (!OutPortMakeBuffers(port, portFlags & kPortSysexCountMask)) {
        port->flags.fetch_and(~kPortUseSysexBuffers);
        port->filter = kOutPortNoSysexFilter;
        return;
    }
    for (size_t i = 0; port->bufferList[i]; ++i) {
        SetNotice(port->sysexNotices[i], port->hiddenWindow, WM_MIDI_OUTSYSEX,
                  reinterpret_cast<WPARAM>(port->bufferList[i]), LPARAM(MidiHandleOf(port)));
    }
}

} // namespace

uint32_t OutPortDeviceName(uint16_t device, char name[32]) {
    MIDIOUTCAPS caps{};
    if (midiOutGetDevCapsA(ServiceDeviceNumber(device), &caps) != MMSYSERR_NOERROR) return 0;
    std::memcpy(name, caps.productName, kMidiNameLength - 1);
    name[kMidiNameLength - 1] = '\0';
    return 1;
}

bool OutPortDeviceLost(MidiHandle handle) {
    const OutPort* port = MidiRecordOf<OutPort>(handle);
    return port && midiOutIsLost(port->device);
}

std::string OutPortLossReason(MidiHandle handle) {
    const OutPort* port = MidiRecordOf<OutPort>(handle);
    return port ? midiOutGetLossReason(port->device) : std::string();
}

MidiHandle OutPortOpen(HWND owner, uint16_t device, MidiHandle clockHandle, uint32_t portFlags) {
    if (device != kMapperDevice && device >= midiOutGetNumDevs()) return kMidiNoDevice;
    auto* port = new (std::nothrow) OutPort{};
    if (!port) return kMidiNoMemory;
    port->ownerWindow = owner;
    port->deviceNumber = device;
    // Bits 12 to 15 pick the queue size, bits 8 to 11 the buffer size below: 0x2100 gives 1024
    // events and 256 bytes.
    port->queueSize = SizeOfIndex(portFlags >> 12 & 0xF);
    // The queue and the hidden window are had before the device is opened:
    // once open, the device's close notice may reach the record, so it can no
    // longer be freed here, and only the hidden window can free it.
    port->queue = new (std::nothrow) MidiEvent[port->queueSize + 1]();
    if (port->queue) port->hiddenWindow = CreatePortWindow(kOutPortClassName);
    // Also null when the queue could not be had, so one branch undoes both.
    if (!port->hiddenWindow) {
        delete[] port->queue;
        delete port;
        return kMidiNoMemory;
    }
    const MidiHandle handle = MidiHandleOf(port);
    SetNotice(port->closeNotice, port->hiddenWindow, MM_MOM_CLOSE, handle, LPARAM(handle));
    SetNotice(port->refillNotice, owner, WM_MIDI_OUTLOW, 0, LPARAM(handle));
    if (midiOutOpen(&port->device, ServiceDeviceNumber(device), OutPortDeviceCallback, handle,
                    CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        (void)DestroyWindow(port->hiddenWindow);
        delete[] port->queue;
        delete port;
        return kMidiNoDevice;
    }
    port->bufferSize = SizeOfIndex(portFlags >> 8 & 0xF);
    port->creditLimit = int16_t(std::min(4u, portFlags & kPortSysexCountMask));
    port->credit = port->creditLimit;
    // Stored before SetUpSysexBuffers, which may have to clear a flag again.
    port->flags = portFlags & kPortKeptFlags;
    SyncClock* clock = MidiRecordOf<SyncClock>(clockHandle);
    port->clock.store(clock);
    port->filter = (portFlags & kPortUseSysexBuffers) ? 0 : kOutPortNoSysexFilter;
    SetUpSysexBuffers(port, portFlags);
    // Linked last, so that a step never sees a port that is not ready.
    if (clock && !SyncLinkPort(clock, port)) {
        // Cleared before the release, which would otherwise still use the clock.
        port->clock.store(nullptr);
        port->ownerWindow = nullptr; // the owner never had this port
        OutPortReleaseDevice(port);
        return kMidiNoMemory;
    }
    return handle;
}
