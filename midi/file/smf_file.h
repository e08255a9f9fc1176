#pragma once

#include "midi/file/midi_event.h"
#include "midi/file/smf_write_state.h"
#include "platform/file/file.h"

#include <algorithm>
#include <cstdint>
#include <memory>

inline constexpr uint32_t kSmfBufferSize = 8192;
inline constexpr int kSmfMetaTypes = 128;

inline constexpr uint8_t kMetaTrackName = 0x03;
inline constexpr uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr uint8_t kMetaTempo = 0x51;

inline constexpr uint16_t kSmfMessageOpen = 0x1; // SmfTrackCursor::flags
// A next-search position once no event of that type is left in the track.
inline constexpr uint32_t kSmfNoSearch = 0xFFFFFFFFu;

// Read state of one track chunk. The buffer holds the file bytes from
// (position - bufferIndex) to (position + bytesLeft).
struct SmfTrackCursor {
    uint8_t runningStatus = 0; // kept across rewinds
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t bufferSize = 0;
    uint32_t bufferIndex = 0;
    uint32_t position = 0;
    uint32_t bytesLeft = 0;
    // Bytes of the open system-exclusive packet not yet delivered; while not 0,
    // no delta time is read before an event.
    int32_t messageBytesToCome = 0;
    uint8_t scanStatus = 0;                 // the meta scanner's own running status
    std::unique_ptr<uint32_t[]> nextSearch; // per meta type: offset, or kSmfNoSearch
    uint32_t endFlag = 0;
    uint16_t flags = 0;
    uint32_t pendingDelta = 0;              // deltas of dropped meta events
    std::unique_ptr<uint32_t[]> foundTimes; // per meta type: absolute time of the last found
};

// One open Standard MIDI File, for reading ('r') or writing ('w').
struct SmfFile {
    char mode = 0;
    platform::HANDLE handle = platform::INVALID_HANDLE_VALUE;
    int16_t format = 0;
    int16_t trackCount = 0;
    uint16_t division = 0;
    std::unique_ptr<SmfTrackCursor[]> cursors;
    int16_t currentTrack = 0;
    std::unique_ptr<uint8_t[]> metaBuffer;
    uint32_t metaBufferSize = 0;
    uint32_t sharedPosition = 0;
    SmfWriteState write;

    // Where each track chunk's data starts, found once at open: the file is
    // held against writers, so a rewind finds the same chunks.
    std::unique_ptr<uint32_t[]> trackStarts;

    // Bytes the file holds, less than 4 GiB; nothing is ever read or reserved
    // past them.
    uint32_t size = 0;
    // Set when a byte was asked for past the end of the file.
    bool pastEnd = false;
};

// Data bytes that follow a status byte.
inline uint32_t SmfDataLength(uint8_t status) {
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
        return 2;
    case 0xC0:
    case 0xD0:
        return 1;
    default:
        break;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}

// For reading, format (2 reported as 1) and trackCount come out; the track
// count is the declared one, but never more than the track chunks the file
// holds. None, with nothing left open, when the file is refused.
SmfFile* SmfOpen(const char* name, int16_t* format, char mode, int16_t* trackCount);
// Releases the record and closes the file; false when a file being written
// did not reach the disk whole.
[[nodiscard]] bool SmfClose(SmfFile* file);
// Puts every track back to its start; 1, or 0 in write mode.
int SmfRewind(SmfFile* file);
// Decodes the next events of a track into events; the number stored.
uint32_t SmfReadEvents(SmfFile* file, int track, MidiEvent* events, uint32_t maximum);
// The next meta event of type in the track: its absolute time, with data
// pointing at its bytes (valid until the next call or SmfClose; none when it
// has none) and length their count. -1 when there is none.
int32_t SmfFindMeta(SmfFile* file, int track, int type, const uint8_t** data, uint32_t* length);
uint16_t SmfGetDivision(const SmfFile* file);

// Inner functions of the reader, acting on the current track's cursor.
[[nodiscard]] int SmfReadHeader(SmfFile* file);
[[nodiscard]] int SmfFindChunk(SmfFile* file, const char tag[4], uint32_t* position,
                               uint32_t* length);
void SmfSeek(SmfFile* file, uint32_t target);
// The data length of the event found, or -1 at the end of the track.
int64_t SmfScanMeta(SmfFile* file, SmfTrackCursor& searched, int type, uint32_t* deltaSum);
uint8_t SmfRefillByte(SmfFile* file);

// The per-byte path stays inline; only an empty buffer reaches the file.
[[gnu::always_inline]] inline uint8_t SmfReadByte(SmfFile* file) {
    SmfTrackCursor& cursor = file->cursors[file->currentTrack];
    if (cursor.bytesLeft == 0) return SmfRefillByte(file);
    --cursor.bytesLeft;
    ++cursor.position;
    file->sharedPosition = cursor.position;
    return cursor.buffer[cursor.bufferIndex++];
}

[[gnu::always_inline]] inline uint32_t SmfReadVarLen(SmfFile* file) {
    uint32_t value = 0;
    uint8_t byte;
    do {
        byte = SmfReadByte(file);
        value = value << 7 | (byte & 0x7F);
    } while (byte & 0x80);
    return value;
}

// A short skip forward within the buffer is SmfSeek's in-buffer case, done here.
[[gnu::always_inline]] inline void SmfSkip(SmfFile* file, int64_t count) {
    SmfTrackCursor& cursor = file->cursors[file->currentTrack];
    if (count > 0 && count <= cursor.bytesLeft && file->sharedPosition == cursor.position) {
        cursor.bufferIndex += uint32_t(count);
        cursor.bytesLeft -= uint32_t(count);
        cursor.position += uint32_t(count);
        file->sharedPosition = cursor.position;
    } else if (count != 0) {
        // Nothing lies past the end of the file: a skip beyond it stops there
        // instead of wrapping round to an offset near the start.
        const int64_t target = int64_t(cursor.position) + count;
        SmfSeek(file, uint32_t(std::clamp<int64_t>(target, 0, file->size)));
    }
}
