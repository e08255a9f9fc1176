#pragma once

#include "midi/sync/solo_state.h"

#include <cstdint>

struct OutPort;

// One hand's share of the solo state: its ring, its held table and the two
// statuses it is bound to, those of its channel.
struct SoloHand {
    SoloRingEntry* ring;
    uint16_t& count;
    uint16_t& write;
    uint16_t* held;
    uint8_t noteOn;
    uint8_t noteOff;
    bool right;
};

inline constexpr uint8_t kNoteOff = 0x80;
inline constexpr uint8_t kNoteOn = 0x90;
inline constexpr uint8_t kFirstRightKey = 60;

// A hand bound to the statuses of its channel (none reads as channel 1: such a
// hand has no notes, and no key reaches it).
inline SoloHand SoloHandOn(SoloRingEntry* ring, uint16_t& count, uint16_t& write, uint16_t* held,
                           uint8_t channel, bool right) {
    return {ring,
            count,
            write,
            held,
            uint8_t(kNoteOn | (channel & 0x0F)),
            uint8_t(kNoteOff | (channel & 0x0F)),
            right};
}

inline SoloHand SoloRightHand(SoloState& state) {
    return SoloHandOn(state.rightRing, state.rightCount, state.rightWrite, state.rightHeld,
                      state.rightChannel, true);
}

inline SoloHand SoloLeftHand(SoloState& state) {
    return SoloHandOn(state.leftRing, state.leftCount, state.leftWrite, state.leftHeld,
                      state.leftChannel, false);
}

// Whether a song note of a held channel belongs to the right hand: by its
// channel, or by its pitch when both hands play the same one.
inline bool SoloNoteIsRight(const SoloState& state, uint8_t channel, uint8_t note) {
    if (state.rightChannel == state.leftChannel) return (note & 0x7F) >= kFirstRightKey;
    return channel == state.rightChannel;
}

// Whether a performer key plays the right hand: by its side of the split,
// unless one hand has no channel and the other takes every key.
inline bool SoloKeyIsRight(const SoloState& state, uint8_t key) {
    if (state.leftChannel == kSoloNoHand) return true;
    if (state.rightChannel == kSoloNoHand) return false;
    return key >= kFirstRightKey;
}

// The k-th oldest entry, k below the count.
inline SoloRingEntry& SoloRingAt(const SoloHand& hand, unsigned k) {
    return hand.ring[(hand.write + kSoloRingSize - hand.count + k) % kSoloRingSize];
}

inline uint32_t SoloEntryMessage(const SoloRingEntry& entry) {
    return uint32_t(entry.status) | uint32_t(entry.note) << 8 | uint32_t(entry.velocity) << 16 |
           uint32_t(entry.data3) << 24;
}

// Sends a note message on the port's device, into the clock's recording too.
void SoloSend(OutPort* port, uint32_t message);
// The same, and records the message in the port's table of sounding notes.
void SoloSendTracked(OutPort* port, uint32_t message);

// Takes the oldest entry out of the ring; a note-off is sent on its way out.
void SoloExpireOldest(OutPort* port, const SoloHand& hand);

// Appends at the newest end; a full ring first lets its oldest entry expire
// early, so that no note-off is lost.
void SoloAppend(OutPort* port, const SoloHand& hand, const SoloRingEntry& entry);
