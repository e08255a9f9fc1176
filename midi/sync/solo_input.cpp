#include "midi/in/in_port.h"
#include "midi/out/out_port.h"
#include "midi/sync/solo_hand.h"
#include "midi/sync/solo_results.h"
#include "midi/sync/sync_step.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr uint8_t kKeyDown = 0x90;
constexpr uint8_t kKeyUp = 0x80;

uint32_t WithNote(const MidiEvent& key, uint8_t status, uint8_t note) {
    return uint32_t(status) | uint32_t(note) << 8 | uint32_t(key.data2) << 16 |
           uint32_t(key.data3) << 24;
}

// Sounds the earliest waiting note of the hand together with the notes that
// share its time, up to the chord limit; the rest wait for the next press.
void Press(OutPort* port, const SoloHand& hand, uint16_t* keyList, const MidiEvent& key) {
    unsigned first = 0;
    while (first < hand.count && SoloRingAt(hand, first).status != hand.noteOn) ++first;
    if (first == hand.count) {
        keyList[0] = 0;
        return;
    }
    const uint32_t chordStamp = SoloRingAt(hand, first).stamp;
    unsigned sounded = 0;
    for (unsigned k = first; k < hand.count && SoloRingAt(hand, k).stamp == chordStamp; ++k) {
        if (sounded == kSoloChordLimit) break;
        SoloRingEntry& entry = SoloRingAt(hand, k);
        if (entry.status != hand.noteOn) continue;
        const uint8_t note = entry.note & 0x7F;
        keyList[sounded++] = note;
        // A note still sounding is struck again; its first note-off is not a
        // change of what sounds, so the note table does not see it.
        if (hand.held[note] != 0) SoloSend(port, WithNote(key, hand.noteOff, note));
        SoloSendTracked(port, WithNote(key, hand.noteOn, note));
        SoloReportPlayed(port, entry, hand.right);
        entry.status = 0;
        hand.held[note] = key.data1;
    }
    if (sounded < kSoloChordLimit) keyList[sounded] = 0;
}

void Release(OutPort* port, const SoloHand& hand, uint16_t* keyList, const MidiEvent& key) {
    // The right hand keeps the kind of message the performer sent (a note-on
    // of velocity 0 stays one), on its own channel.
    const uint8_t status =
        hand.right ? uint8_t((key.status & 0xF0) | (hand.noteOff & 0x0F)) : hand.noteOff;
    for (unsigned i = 0; i < kSoloChordLimit && keyList[i] != 0; ++i) {
        const uint16_t note = keyList[i];
        keyList[i] = 0;
        if (hand.held[note] != key.data1) continue;
        unsigned k = 0;
        while (k < hand.count &&
               !(SoloRingAt(hand, k).status == hand.noteOff && SoloRingAt(hand, k).note == note)) {
            ++k;
        }
        if (k == hand.count) {
            hand.held[note] = kSoloReleasePending;
            continue;
        }
        SoloSendTracked(port, WithNote(key, status, uint8_t(note)));
        SoloRingAt(hand, k).status = 0;
        hand.held[note] = 0;
    }
}

// A queue kept without arrival times (a port record built by hand) is
// answered at once.
int64_t KeyArrival(const InPort& input, uint32_t slot) {
    return input.arrivals ? input.arrivals[slot] : kSyncAtOnce;
}

void PlayKey(OutPort* port, SoloState& state, const MidiEvent& key) {
    const bool press = key.status == kKeyDown && key.data2 != 0;
    const uint8_t keyNumber = key.data1 & 0x7F;
    const bool right = SoloKeyIsRight(state, keyNumber);
    const SoloHand hand = right ? SoloRightHand(state) : SoloLeftHand(state);
    MidiEvent played = key;
    played.data1 = keyNumber;
    if (press) {
        state.lastKeyRight = right;
        // A key pressed again before its release arrived lets go of what it
        // sounded first; its list is about to be overwritten, and those notes
        // would sound on until their note-offs expire.
        if (state.keyMap[keyNumber][0] != 0) {
            const MidiEvent letGo{key.time, hand.noteOff, keyNumber, 0, 0};
            Release(port, hand, state.keyMap[keyNumber], letGo);
        }
        Press(port, hand, state.keyMap[keyNumber], played);
    } else {
        Release(port, hand, state.keyMap[keyNumber], played);
    }
}

// Pressure on a key bears on the notes that key sounded and still holds.
void PlayKeyPressure(OutPort* port, SoloState& state, const MidiEvent& key) {
    const uint8_t keyNumber = key.data1 & 0x7F;
    const SoloHand hand =
        SoloKeyIsRight(state, keyNumber) ? SoloRightHand(state) : SoloLeftHand(state);
    const uint16_t* notes = state.keyMap[keyNumber];
    for (unsigned i = 0; i < kSoloChordLimit && notes[i] != 0; ++i) {
        if (hand.held[notes[i]] != keyNumber) continue;
        SoloSend(port, uint32_t(0xA0 | (hand.noteOn & 0x0F)) | uint32_t(notes[i]) << 8 |
                           uint32_t(key.data2) << 16);
    }
}

void SendToHands(OutPort* port, const SoloState& state, uint32_t message) {
    for (const uint8_t channel : {state.rightChannel, state.leftChannel}) {
        if (channel == kSoloNoHand) continue;
        SoloSend(port, message | channel);
        if (state.rightChannel == state.leftChannel) break;
    }
}

void PlayPedal(OutPort* port, SoloState& state, const MidiEvent& key, unsigned pedal) {
    const uint8_t bit = uint8_t(1u << pedal);
    if (key.data2 != 0)
        state.pedalsDown.fetch_or(bit);
    else
        state.pedalsDown.fetch_and(uint8_t(~bit));
    SendToHands(port, state, MidiEventMessage(key) & ~0x0Fu);
}

uint8_t LastHandChannel(const SoloState& state) {
    const bool right =
        state.lastKeyRight ? state.rightChannel != kSoloNoHand : state.leftChannel == kSoloNoHand;
    return right ? state.rightChannel : state.leftChannel;
}

// A wheel, a pressure or a controller goes to the hand that played last
// when it leaves its rest, and stays with that hand until it is back there:
// a bend begun over the melody must come back to the melody, whichever hand
// plays in between.
void PlayGesture(OutPort* port, SoloState& state, const MidiEvent& key, unsigned gesture,
                 bool atRest) {
    uint8_t& channel = state.gestureChannel[gesture];
    if (channel == kSoloNoHand) channel = LastHandChannel(state);
    if (channel == kSoloNoHand) return;
    SoloSend(port, (MidiEventMessage(key) & ~0x0Fu) | channel);
    if (atRest) channel = kSoloNoHand;
}

constexpr uint8_t kFirstChannelMode = 120;
constexpr uint16_t kBendCentre = 0x2000;

void PlayController(OutPort* port, SoloState& state, const MidiEvent& key) {
    const uint8_t controller = key.data1 & 0x7F;
    for (unsigned pedal = 0; pedal < std::size(kSoloPedals); ++pedal) {
        if (controller == kSoloPedals[pedal]) return PlayPedal(port, state, key, pedal);
    }
    // All notes off, reset all controllers and the like would reach notes
    // and controllers the song owns.
    if (controller >= kFirstChannelMode) return;
    PlayGesture(port, state, key, controller, key.data2 == 0);
}

bool StrayNote(const MidiEvent& key) {
    return (key.status & 0xF0) == kKeyDown && key.data2 != 0;
}

void Play(OutPort* port, SoloState& state, MidiEvent key) {
    const uint8_t channel = key.status & 0x0F;
    const uint8_t keysChannel = state.keysChannel.load(std::memory_order_relaxed);
    if (keysChannel != kSoloAnyChannel && channel != keysChannel) {
        uint8_t none = 0;
        if (StrayNote(key)) state.strayChannel.compare_exchange_strong(none, uint8_t(channel + 1));
        return;
    }
    key.status &= 0xF0;
    switch (key.status) {
    case kKeyUp:
    case kKeyDown:
        return PlayKey(port, state, key);
    case 0xA0:
        return PlayKeyPressure(port, state, key);
    case 0xB0:
        return PlayController(port, state, key);
    case 0xD0:
        return PlayGesture(port, state, key, kSoloPressureGesture, key.data1 == 0);
    case 0xE0:
        return PlayGesture(port, state, key, kSoloBendGesture,
                           (key.data1 | key.data2 << 7) == kBendCentre);
    default:
        // A program change from the keyboard would take the hand's instrument
        // away from the song.
        return;
    }
}

} // namespace

void SoloInputStep(OutPort* port) {
    SoloState& state = *port->solo;
    // Loaded once per step, after the step-in-progress bit was set, so that a
    // port handed over by SoloSetInputPort is never read once that returns.
    InPort* input = state.inputPort.load();
    if (state.releasePedals.exchange(false)) SoloReleasePedals(port, true);
    if (!input || !input->queue) return;
    uint32_t read = input->readIndex.load(std::memory_order_relaxed);
    while (read != input->writeIndex.load(std::memory_order_acquire)) {
        const MidiEvent key = input->queue[read];
        state.sendDueNs = KeyArrival(*input, read);
        read = read == input->queueSize ? 0 : read + 1;
        input->readIndex.store(read, std::memory_order_release);
        Play(port, state, key);
    }
    state.sendDueNs = kSyncAtOnce;
}

void SoloKeyStep(OutPort* port, const SyncClock* clock) {
    const InPort* input = port->solo->inputPort.load();
    if (!input || !input->queue) return;
    const uint32_t read = input->readIndex.load(std::memory_order_relaxed);
    if (read == input->writeIndex.load(std::memory_order_acquire)) return;
    // Judged where the song stood when the first waiting key arrived, but
    // never past where the next step will take it. Song time that follows an
    // external clock has no times of its own: there, where it stands.
    const uint32_t position = clock->songPosition.load(std::memory_order_relaxed);
    const uint32_t arrived =
        clock->mode == kSyncExternal
            ? position
            : std::min(SyncTickAtTime(clock, KeyArrival(*input, read), position),
                       position + SyncTicksOfPeriodAhead(clock));
    if (port->fillCount.load(std::memory_order_acquire) != 0) SoloLookAheadTo(port, arrived);
    SoloInputStep(port);
    SoloExpireTo(port, arrived);
}
