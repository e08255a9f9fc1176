#pragma once

#include "midi/file/midi_event.h"

#include <cstdint>

struct OutPort;
struct SyncClock;

// Marks the producer of a port's queue puts among the song's events where a
// loop's pass ends and where the song goes on. Their status bytes are ones no
// device is ever sent.
// The end of a pass: every sounding note off, the performer's pedals up.
inline constexpr uint8_t kSyncLoopEnd = 0xFD;
// From here the song stands at the song time its three data bytes hold (high
// byte first): what the window shows and where clock-following gear is sent.
inline constexpr uint8_t kSyncLocate = 0xF9;

inline bool SyncIsLoopMark(uint8_t status) {
    return status == kSyncLoopEnd || status == kSyncLocate;
}

inline MidiEvent SyncLocateMark(uint32_t time, uint32_t songTime) {
    return {time, kSyncLocate, uint8_t(songTime >> 16), uint8_t(songTime >> 8), uint8_t(songTime)};
}

// The drain's turn at a mark, at the port's last taken time. Timer thread.
void SyncTakeLoopMark(OutPort* port, SyncClock* clock, const MidiEvent& mark);
// Whether the port's queue begins with a mark: its start is one then, not
// the song's, and clock-following gear hears of it from the mark.
bool SyncQueueStartsWithMark(const OutPort* port);
