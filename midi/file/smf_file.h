#pragma once

#include "midi/file/midi_event.h"
#include "midi/file/smf_write_state.h"
#include "platform/file/file.h"

#include <cstdint>
#include <memory>

// The layout's fixed parts, for the reader and the writer alike.
inline constexpr char kSmfHeaderTag[4] = {'M', 'T', 'h', 'd'};
inline constexpr char kSmfTrackTag[4] = {'M', 'T', 'r', 'k'};
inline constexpr uint32_t kSmfChunkHeaderSize = 8;  // tag and 32-bit length
inline constexpr uint32_t kSmfHeaderDataLength = 6; // format, track count, division
inline constexpr uint8_t kSmfMetaEvent = 0xFF;
inline constexpr uint8_t kSmfMessageStart = 0xF0; // a system-exclusive message
inline constexpr uint8_t kSmfMessageEnd = 0xF7;   // its end, or a packet without F0
inline constexpr uint8_t kMetaText = 0x01;
inline constexpr uint8_t kMetaTrackName = 0x03;
inline constexpr uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr uint8_t kMetaTempo = 0x51;

inline constexpr uint32_t kSmfBufferSize = 8192;
inline constexpr int kSmfMetaTypes = 128;

// A next-search position once no event of that type is left in the track.
inline constexpr uint32_t kSmfNoSearch = 0xFFFFFFFFu;

// What the event decoder saw of the track's first name event on its way
// through the track since the last rewind, so that the name search need not
// walk the track a second time. The decoder walks a track as the search does,
// but cannot speak for a track it starts inside a packet or with another
// running status than the search, nor for one it ends inside a tempo event.
struct SmfNameNote {
    enum State : uint8_t {
        kWatching, // no name yet; none at all once the track has ended
        kFound,
        kUnknown, // the search has to look for itself
        // The name found was handed out before the search made its tables:
        // the next search for a name goes on after it.
        kTaken,
    };
    State state = kUnknown;
    uint8_t scanStatus = 0; // the search's running status where it would stop
    uint32_t offset = 0;    // of the name's first data byte
    uint32_t length = 0;
    uint32_t time = 0; // absolute
};

// Read state of one track chunk. Bytes holds the file bytes from
// (position - bufferIndex) to (position + bytesLeft).
struct SmfTrackCursor {
    uint8_t runningStatus = 0; // kept across rewinds
    // In the whole file's copy when there is one, otherwise the buffer.
    const uint8_t* bytes = nullptr;
    // Made at the first read of a file not read whole, as large as the bytes
    // up to the next track's data (at most kSmfBufferSize), and made
    // full-sized once the track reads on past them.
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t bufferSize = 0;
    uint32_t bufferIndex = 0;
    uint32_t position = 0;
    uint32_t bytesLeft = 0;
    // Bytes of the system-exclusive packet being read not yet delivered; while
    // not 0, the next byte is the packet's, whatever its value, with no delta
    // before it.
    uint32_t messageBytesToCome = 0;
    uint8_t scanStatus = 0; // the meta scanner's own running status
    // Made at the first search; until then every search starts at the start
    // of the track.
    std::unique_ptr<uint32_t[]> nextSearch; // per meta type: offset, or kSmfNoSearch
    uint32_t endFlag = 0;
    uint32_t pendingDelta = 0;              // deltas of dropped meta events
    std::unique_ptr<uint32_t[]> foundTimes; // per meta type: absolute time of the last found
    // Where the track's bytes end: its chunk's end when the chunk's declared
    // length is borne out by what follows it, otherwise the end of the file.
    uint32_t limit = 0;
    // Bytes from the start of the track's data to its limit or the next
    // track's data, whichever comes first: where a well-formed track ends.
    uint32_t reach = 0;
    uint32_t elapsed = 0; // absolute time of the last event decoded
    SmfNameNote name;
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
    // Set when a buffer or table of a track could not be had: what was read
    // since is not the whole of the file.
    bool memoryShort = false;
    // Where the platform's file position stands, so that a read that follows
    // on from the last one need not seek; kSmfUnknownPointer when unknown.
    uint64_t filePointer = 0;
    // A small file's bytes, read whole at open; every read is then served
    // from here.
    std::unique_ptr<uint8_t[]> wholeFile;
};

inline constexpr uint64_t kSmfUnknownPointer = UINT64_MAX;

// Data bytes that follow a status byte.
inline constexpr auto kSmfDataLengths = [] {
    struct Table {
        uint8_t lengths[256] = {};
    } table;
    for (int status = 0x80; status < 0xF0; ++status)
        table.lengths[status] = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    table.lengths[0xF1] = 1;
    table.lengths[0xF2] = 2;
    table.lengths[0xF3] = 1;
    return table;
}();

inline uint32_t SmfDataLength(uint8_t status) {
    return kSmfDataLengths.lengths[status];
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
