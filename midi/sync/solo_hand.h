#pragma once

#include "midi/sync/solo_state.h"

#include <cstdint>

struct OutPort;

// One hand's share of the solo state: its ring, its held table and the two
// statuses it is bound to.
struct SoloHand {
    SoloRingEntry* ring;
    uint16_t& count;
    uint16_t& write;
    uint16_t* held;
    uint8_t noteOn;
    uint8_t noteOff;
};

inline constexpr uint8_t kRightNoteOn = 0x90;
inline constexpr uint8_t kRightNoteOff = 0x80;
inline constexpr uint8_t kLeftNoteOn = 0x91;
inline constexpr uint8_t kLeftNoteOff = 0x81;
inline constexpr uint8_t kFirstRightKey = 60;

inline SoloHand SoloRightHand(SoloState& state) {
    return {state.rightRing, state.rightCount, state.rightWrite,
            state.rightHeld, kRightNoteOn,     kRightNoteOff};
}

inline SoloHand SoloLeftHand(SoloState& state) {
    return {state.leftRing, state.leftCount, state.leftWrite,
            state.leftHeld, kLeftNoteOn,     kLeftNoteOff};
}

// The k-th oldest entry, k below the count.
inline SoloRingEntry& SoloRingAt(const SoloHand& hand, unsigned k) {
    return hand.ring[(hand.write + kSoloRingSize - hand.count + k) % kSoloRingSize];
}

inline uint32_t SoloEntryMessage(const SoloRingEntry& entry) {
    return uint32_t(entry.status) | uint32_t(entry.note) << 8 | uint32_t(entry.velocity) << 16 |
           uint32_t(entry.data3) << 24;
}

// Sends a note message on the port's device and records it in the port's
// table of sounding notes.
void SoloSendTracked(OutPort* port, uint32_t message);

// Takes the oldest entry out of the ring; a note-off is sent on its way out.
void SoloExpireOldest(OutPort* port, const SoloHand& hand);

// Appends at the newest end; a full ring first lets its oldest entry expire
// early, so that no note-off is lost.
void SoloAppend(OutPort* port, const SoloHand& hand, const SoloRingEntry& entry);
