#include "midi/in/in_port_callback.h"
#include "midi/in/in_port_sysex.h"
#include "midi/messages.h"
#include "midi/out/out_port.h"
#include "midi/status_filter.h"
#include "midi/sync/sync_clock.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace platform;

namespace {

// 64 << 9 is the largest size a 16-bit field holds; larger indices take it.
constexpr uint32_t kLargestSizeIndex = 9;

uint16_t SizeOfIndex(uint32_t index) {
    return uint16_t(64u << std::min(index & 0xF, kLargestSizeIndex));
}

} // namespace

uint32_t InPortDeviceName(uint16_t device, char name[32]) {
    MIDIINCAPS caps{};
    if (midiInGetDevCapsA(device, &caps) != MMSYSERR_NOERROR) return 0;
    std::memcpy(name, caps.productName, kMidiNameLength - 1);
    name[kMidiNameLength - 1] = '\0';
    return 1;
}

MidiHandle InPortOpen(HWND owner, uint16_t device, MidiHandle clockHandle, uint32_t portFlags) {
    if (device >= midiInGetNumDevs()) return kMidiNoDevice;
    auto* port = new (std::nothrow) InPort{};
    if (!port) return kMidiNoMemory;
    port->ownerWindow = owner;
    port->deviceNumber = device;
    port->queueSize = SizeOfIndex(portFlags >> 12);
    // The queue and the notification window are had before the device is
    // opened: once it is open, its close notice reaches the record, which
    // could then no longer be freed here, and only the window can free it.
    port->queue = new (std::nothrow) MidiEvent[port->queueSize + 1]();
    port->arrivals.reset(new (std::nothrow) int64_t[port->queueSize + 1]());
    if (port->queue && port->arrivals) port->notifyWindow = CreatePortWindow(kInPortClassName);
    if (!port->notifyWindow) {
        delete[] port->queue;
        delete port;
        return kMidiNoMemory;
    }
    port->closeNotice.window = port->notifyWindow;
    port->closeNotice.message = MM_MIM_CLOSE;
    port->closeNotice.lParam = LPARAM(MidiHandleOf(port));
    const MMRESULT opened =
        midiInOpen(&port->device, device, InPortInputCallback, MidiHandleOf(port));
    if (opened != MMSYSERR_NOERROR) {
        (void)DestroyWindow(port->notifyWindow);
        delete[] port->queue;
        delete port;
        return opened < kMidiErrorLimit ? opened : MMSYSERR_ERROR;
    }
    port->flags.store(portFlags & kPortKeptFlags);
    port->sysexBufferSize = SizeOfIndex(portFlags >> 8);
    port->filter.store(kDefaultInputFilter);
    SyncClock* clock = MidiRecordOf<SyncClock>(clockHandle);
    port->clock.store(clock);
    if (clock && (portFlags & kPortRealTime)) clock->linkedInput = port;
    if (portFlags & kPortUseSysexBuffers) InPortLendSysexBuffers(port);
    return MidiHandleOf(port);
}
