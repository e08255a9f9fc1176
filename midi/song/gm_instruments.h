#pragma once

#include <cstdint>

// The General MIDI name of a program as a program change carries it, 0..127
// (one below the numbers the General MIDI list counts from); the top bit is
// ignored.
const char* GmInstrumentName(uint8_t program);
