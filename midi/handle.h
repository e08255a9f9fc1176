#pragma once

#include <cstdint>

// Open and create functions of the MIDI layer return either the address of a
// record or a small error number; any value below 32 is an error, and every
// operation given one does nothing and reports failure.
using MidiHandle = uintptr_t;

inline constexpr MidiHandle kMidiErrorLimit = 32;

inline constexpr bool MidiHandleIsError(MidiHandle handle) {
    return handle < kMidiErrorLimit;
}

template <typename Record> Record* MidiRecordOf(MidiHandle handle) {
    return MidiHandleIsError(handle) ? nullptr : reinterpret_cast<Record*>(handle);
}

template <typename Record> MidiHandle MidiHandleOf(Record* record) {
    return reinterpret_cast<MidiHandle>(record);
}

// Status codes.
inline constexpr uint32_t kMidiOk = 0;
inline constexpr uint32_t kMidiNoDevice = 2;
inline constexpr uint32_t kMidiNoClock = 4;
inline constexpr uint32_t kMidiNoMemory = 7;
inline constexpr uint32_t kMidiTempoZero = 30;
inline constexpr uint32_t kMidiBadTempoPercent = 31;
