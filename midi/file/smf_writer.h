#pragma once

#include "midi/file/midi_event.h"

#include <cstdint>

struct SmfFile;

// The write mode of an SmfFile: a new file with division 480 and one track
// chunk per track begun, written with running status between channel
// messages. Every reader reads back what was written: no track's data holds
// the bytes of the track tag (a one-byte delta that would complete them is
// written in two bytes), and an event left out gives its delta to the next
// one. Once any write has failed, the results below say so and closing
// reports failure; the state's fault says why.

inline constexpr uint16_t kSmfWriteDivision = 480;

// Creates or empties the file and writes a header with no tracks; SmfOpen in
// mode 'w' comes here. None when the file cannot be created.
SmfFile* SmfOpenWriter(const char* name, int16_t format, int16_t* trackCount);
// Finishes the open chunk, rewrites the header with the final format and track
// count, closes the file and releases the record. False when anything written
// to the file since it was opened did not reach it.
[[nodiscard]] bool SmfCloseWriter(SmfFile* file);

// Returns count; 0 when the file is not open for writing.
uint32_t SmfWriteEvents(SmfFile* file, int track, const MidiEvent* events, uint32_t count);
// 0; -1, with nothing written, when a type of fixed length has no data or
// when the type, length and data would spell the track tag (the file then
// fails), and -1 once any write of the file has failed. An event of a type
// whose length is unknown is left out, its delta going to the next event.
[[nodiscard]] int SmfWriteMeta(SmfFile* file, int track, uint8_t type, const uint8_t* data,
                               uint32_t delta);
inline constexpr uint32_t kSmfUnknownMetaLength = UINT32_MAX;
// Number of data bytes a meta event of the type takes from data, or
// kSmfUnknownMetaLength for a type whose data says nothing of its length.
uint32_t SmfMetaDataLength(uint8_t type, const uint8_t* data);

void SmfBeginTrack(SmfFile* file, int track);
uint32_t SmfWriteEvent(SmfFile* file, const MidiEvent& event);
void SmfWriteByte(SmfFile* file, uint8_t byte);
uint32_t SmfWriteVarLen(SmfFile* file, uint32_t value);
// Writes the count bytes at value from the last to the first: a little-endian
// value comes out big-endian.
void SmfWriteBigEndian(SmfFile* file, const void* value, uint32_t count);
void SmfWriteChunkHeader(SmfFile* file, const char tag[4], uint32_t offset, uint32_t length);
void SmfWriteHeader(SmfFile* file);
