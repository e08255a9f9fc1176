#pragma once

#include "midi/handle.h"
#include "midi/sync/sync_summary.h"
#include "midi/sync/sync_timeline.h"

#include <atomic>
#include <cstdint>

struct OutPort;
struct InPort;
struct SyncClock;
class SoloResultRing;

inline constexpr unsigned kSoloRingSize = 50;
inline constexpr unsigned kSoloChordLimit = 10;
inline constexpr uint16_t kSoloReleasePending = 0xFFFF;
// SoloSetup's channel numbers are 1..16; this one gives a hand no channel.
inline constexpr uint16_t kSoloNoChannel = 0;
// A hand's channel in the state, when it has none.
inline constexpr uint8_t kSoloNoHand = 0xFF;
// The keys' channel (0..15) when keys are read from every channel.
inline constexpr uint8_t kSoloAnyChannel = 0xFF;
// What the performer's controllers and bends are sent on: the controllers
// 0..127, then pitch bend and channel pressure.
inline constexpr unsigned kSoloBendGesture = 128;
inline constexpr unsigned kSoloPressureGesture = 129;
inline constexpr unsigned kSoloGestures = 130;

struct SoloRingEntry {
    uint32_t stamp; // song time + shift: when the entry expires
    uint8_t status; // 0 once used up
    uint8_t note;
    uint8_t velocity;
    uint8_t data3;
};

// Where the search for one hand's next note beyond the look-ahead stands. It
// goes on from where it stopped in later steps, so that each queued event is
// looked at once, and starts again at the look-ahead once that has passed it.
struct SoloPreview {
    uint32_t index = 0;           // queue slot to look at next
    uint32_t time = 0;            // song time of the last event looked at
    uint32_t seq = 0;             // the look-ahead's count of examined events at index
    uint32_t found = kSyncNoNote; // song time of the hand's next note-on, once found
};

// The state of the solo trigger engine, hung on one output port. Every step of
// the engine runs on the timer thread inside SyncTick.
struct SoloState {
    SoloRingEntry rightRing[kSoloRingSize] = {};
    SoloRingEntry leftRing[kSoloRingSize] = {};
    uint16_t rightCount = 0;
    uint16_t leftCount = 0;
    uint16_t rightWrite = 0;
    uint16_t leftWrite = 0;
    uint16_t rightHeld[128] = {};
    uint16_t leftHeld[128] = {};
    uint16_t shift = 0;
    uint16_t keyMap[128][kSoloChordLimit] = {};
    // The user-interface thread may hand the engine another input port (or
    // none) while the clock runs; the step reads it once per step.
    std::atomic<InPort*> inputPort{nullptr};
    // Where the engine tells what became of each held note, or nowhere
    // (SoloSetResults).
    std::atomic<SoloResultRing*> results{nullptr};
    uint32_t lookAheadIndex = 0;
    uint32_t lookAheadTime = 0;
    uint16_t lookAheadCount = 0;
    // The song's channels (0..15) the hands play, or kSoloNoHand. Both hands
    // on one channel split its notes at the keys' split point; with one hand
    // none, every key plays the other.
    uint8_t rightChannel = 0;
    uint8_t leftChannel = 1;
    // Bit n: the note events of channel n wait for the keys.
    uint16_t heldChannels = 0x0003;
    // Events the look-ahead has examined since the setup.
    uint32_t lookAheadSeq = 0;
    SoloPreview rightPreview;
    SoloPreview leftPreview;
    // When what the engine sends now is to leave: the arrival of the key it
    // answers, or at once (kSyncAtOnce). The timer thread's own.
    int64_t sendDueNs = kSyncAtOnce;
    // The channel (0..15) keys are read from, or kSoloAnyChannel; the
    // user-interface thread may change it while the clock runs.
    std::atomic<uint8_t> keysChannel{0};
    // 1 + the channel of the first note that arrived on a channel the keys
    // are not read from, for telling the performer once; 0 until then.
    std::atomic<uint8_t> strayChannel{0};
    // Bit n: pedal kSoloPedals[n] is down on the hands' channels.
    std::atomic<uint8_t> pedalsDown{0};
    // Set by an input switch: the next step lets go of the pedals that the
    // keyboard it replaced held down.
    std::atomic<bool> releasePedals{false};
    // The look-ahead has met the end of a loop's pass: it goes no further
    // until the drain has taken it and the hands have let go of that pass.
    bool lookAheadAtLoopEnd = false;
    // Whether the right hand played the last key.
    bool lastKeyRight = true;
    // The channel each controller, bend and pressure went to when it left
    // its rest, kSoloNoHand while at rest: its return goes to the same one.
    uint8_t gestureChannel[kSoloGestures] = {};
};

// Sustain, sostenuto and soft: they reach both hands' channels.
inline constexpr uint8_t kSoloPedals[] = {64, 66, 67};

// Installs or resets the solo state of the output port, reading keys from the
// input port. The right and the left hand each play one song channel, 1..16,
// or kSoloNoChannel; 1 and 2 are the classic hands. 1 on success; 0 for a bad
// handle, a channel above 16 or no memory. User-interface thread, clock
// stopped.
uint32_t SoloSetup(MidiHandle outPort, MidiHandle inPort, uint16_t shift, uint16_t rightChannel,
                   uint16_t leftChannel);
void SoloFree(SoloState* state);
// Hands the engine another input port, or none, while the clock may be running;
// user-interface thread only. Once it returns no step reads the port it
// replaced, so that port may be closed and its record released.
void SoloSetInputPort(MidiHandle outPort, MidiHandle inPort);

// Steps run by SyncTick during the turn of a port that carries a solo state.
void SoloLookAhead(OutPort* port, const SyncClock* clock);
void SoloInputStep(OutPort* port);
void SoloExpiryStep(OutPort* port, const SyncClock* clock);
// The same, to a song position of their own rather than the clock's.
void SoloLookAheadTo(OutPort* port, uint32_t songPosition);
void SoloExpireTo(OutPort* port, uint32_t songPosition);
// A key arrived between two steps: the hands' windows are brought to the
// moment it arrived, and the keys waiting in the input queue are answered.
// Only the solo engine's share of a step, on the timer thread, while the
// step-in-progress bit is held.
void SoloKeyStep(OutPort* port, const SyncClock* clock);
bool SoloPending(const OutPort* port);
// Lets go of every pedal the performer holds down, on the hands' channels
// (controller to 0): a synthesizer may keep sustained notes ringing through
// an all-notes-off. Timer thread, or any thread once no step can reach the
// port; `record` puts the releases into the take.
void SoloReleasePedals(OutPort* port, bool record);
// A loop's pass has ended: the performer's pedals come up and every note the
// hands sound or wait for goes, sent at `due`; the keys still down hold
// nothing. Timer thread.
void SoloEndPass(OutPort* port, int64_t due);
// Keys from this channel (0..15) or from every one (kSoloAnyChannel), from
// the next key on. Any thread.
void SoloSetKeysChannel(MidiHandle outPort, uint8_t channel);
// 1 + the channel a note came from that the keys are not read from, once;
// 0 when none came (or it was told already). Any thread.
uint8_t SoloTakeStrayChannel(MidiHandle outPort);
// What each hand waits for, once the step's solo work is done.
void SoloSummarise(OutPort* port, SyncHandSummary& right, SyncHandSummary& left);

// Whether an event of this status is a note event of a hand's channel, which
// the drain leaves to the engine.
inline bool SoloHolds(const SoloState& state, uint8_t status) {
    return (status & 0xE0) == 0x80 && (state.heldChannels >> (status & 0x0F) & 1) != 0;
}
