#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_state.h"
#include "midi/sync/sync_clock.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint16_t kChannels = 16;
constexpr uint8_t kStrayTold = 0x80;

uint8_t HandChannel(uint16_t channel) {
    return channel == kSoloNoChannel ? kSoloNoHand : uint8_t(channel - 1);
}

uint16_t ChannelBit(uint8_t channel) {
    return channel == kSoloNoHand ? 0 : uint16_t(1u << channel);
}

// A key wakes the clock that drains the port, so that it is answered at once.
void SoloWakeOnKeys(const OutPort* port, InPort* input) {
    const SyncClock* clock = port->clock.load();
    if (input) input->wakeTimer.store(clock ? clock->timerId : 0);
}

} // namespace

uint32_t SoloSetup(MidiHandle outHandle, MidiHandle inHandle, uint16_t shift, uint16_t rightChannel,
                   uint16_t leftChannel) {
    OutPort* port = MidiRecordOf<OutPort>(outHandle);
    InPort* input = MidiRecordOf<InPort>(inHandle);
    // Without an input port (0) the solo notes wait for keys that never come.
    if (!port || (!input && inHandle != 0) || rightChannel > kChannels || leftChannel > kChannels) {
        return 0;
    }
    if (!port->solo) {
        port->solo = new (std::nothrow) SoloState();
        if (!port->solo) return 0;
    }
    SoloState& state = *port->solo;
    state.shift = shift;
    state.rightChannel = HandChannel(rightChannel);
    state.leftChannel = HandChannel(leftChannel);
    state.heldChannels = ChannelBit(state.rightChannel) | ChannelBit(state.leftChannel);
    state.inputPort.store(input);
    SoloWakeOnKeys(port, input);
    state.lookAheadIndex = 0;
    state.lookAheadTime = 0;
    state.lookAheadCount = 0;
    state.lookAheadSeq = 0;
    state.lookAheadAtLoopEnd = false;
    state.rightPreview = state.leftPreview = SoloPreview{};
    std::fill(&state.keyMap[0][0], &state.keyMap[0][0] + 128 * kSoloChordLimit, 0);
    state.rightWrite = state.leftWrite = 0;
    state.rightCount = state.leftCount = 0;
    // A release still pending from the last performance would otherwise turn
    // the first note-on of that note into a note-off.
    std::fill(std::begin(state.rightHeld), std::end(state.rightHeld), 0);
    std::fill(std::begin(state.leftHeld), std::end(state.leftHeld), 0);
    state.strayChannel.store(0);
    state.pedalsDown.store(0);
    state.releasePedals.store(false);
    state.lastKeyRight = state.rightChannel != kSoloNoHand;
    std::fill(std::begin(state.gestureChannel), std::end(state.gestureChannel), kSoloNoHand);
    return 1;
}

void SoloFree(SoloState* state) {
    delete state;
}

void SoloSetInputPort(MidiHandle outHandle, MidiHandle inHandle) {
    OutPort* port = MidiRecordOf<OutPort>(outHandle);
    if (!port || !port->solo) return;
    InPort* input = MidiRecordOf<InPort>(inHandle);
    InPort* old = port->solo->inputPort.exchange(input);
    if (old && old != input) old->wakeTimer.store(0);
    // The pedals the old keyboard holds down would never come up.
    if (old != input) port->solo->releasePedals.store(true);
    SoloWakeOnKeys(port, input);
    // A step that loaded the old port before the store may still be reading
    // its queue; once no step is in progress, none can.
    if (const SyncClock* clock = port->clock.load()) SyncWaitForIdleStep(clock);
}

bool SoloPending(const OutPort* port) {
    return port->solo->rightCount != 0 || port->solo->leftCount != 0;
}

void SoloSetKeysChannel(MidiHandle outHandle, uint8_t channel) {
    OutPort* port = MidiRecordOf<OutPort>(outHandle);
    if (port && port->solo && (channel < kChannels || channel == kSoloAnyChannel))
        port->solo->keysChannel.store(channel, std::memory_order_relaxed);
}

uint8_t SoloTakeStrayChannel(MidiHandle outHandle) {
    OutPort* port = MidiRecordOf<OutPort>(outHandle);
    if (!port || !port->solo) return 0;
    uint8_t seen = port->solo->strayChannel.load();
    // Told once a setup: later strays find it taken.
    while (seen != 0 && seen != kStrayTold &&
           !port->solo->strayChannel.compare_exchange_weak(seen, kStrayTold)) {
    }
    return seen == kStrayTold ? 0 : seen;
}
