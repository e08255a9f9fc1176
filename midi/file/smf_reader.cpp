#include "midi/file/smf_file.h"
#include "midi/file/smf_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The smallest read buffer a track gets, so that a track whose next one
// starts a few bytes on still reads in useful blocks.
constexpr uint32_t kSmallestBuffer = 64;

// A file up to this size is read whole when it is opened, so that a small
// song costs one read of the file however many tracks and chunks it has.
constexpr uint32_t kWholeFileLimit = 1 << 20;

// Reads up to count bytes at offset, never past the end of the file: from the
// whole file's copy when there is one, otherwise from the file, seeking only
// when the read does not follow on from the last.
uint32_t ReadAt(SmfFile* file, uint32_t offset, uint8_t* buffer, uint32_t count) {
    if (offset >= file->size) return 0;
    count = std::min(count, file->size - offset);
    if (file->wholeFile != nullptr) {
        std::memcpy(buffer, file->wholeFile.get() + offset, count);
        return count;
    }
    uint32_t done = 0;
    if ((file->filePointer != offset && platform::SetFilePointer(file->handle, offset) != offset) ||
        !platform::ReadFile(file->handle, buffer, count, &done)) {
        file->filePointer = kSmfUnknownPointer;
        return 0;
    }
    file->filePointer = uint64_t(offset) + done;
    return done;
}

uint16_t BigEndian16(const uint8_t* bytes) {
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

bool IsReading(const SmfFile* file) {
    return file != nullptr && file->mode == 'r';
}

bool HasTrack(const SmfFile* file, int track) {
    return IsReading(file) && track >= 0 && track < file->trackCount;
}

// True when length bytes from the current position all lie in the track.
bool FitsInTrack(const SmfFile* file, uint32_t length) {
    const SmfTrackCursor& cursor = file->cursors[file->currentTrack];
    return uint64_t(cursor.position) + length <= cursor.limit;
}

int EndTrack(SmfTrackCursor& cursor) {
    cursor.endFlag = 1;
    return 1;
}

// The chunk search: the first occurrence of tag at or after position, also
// where it straddles two blocks. The first block read is firstBlock bytes, the
// ones after it kSmfBufferSize.
int FindChunk(SmfFile* file, const char tag[4], uint32_t* position, uint32_t* length,
              uint32_t firstBlock) {
    uint8_t block[kSmfBufferSize];
    uint32_t start = *position;
    for (uint32_t size = firstBlock;; size = kSmfBufferSize) {
        const uint32_t got = ReadAt(file, start, block, size);
        if (got < 4) return -1;
        const auto* found = static_cast<const uint8_t*>(memmem(block, got, tag, 4));
        if (found != nullptr) {
            const uint32_t at = start + uint32_t(found - block);
            uint8_t bytes[4] = {};
            const uint32_t inBlock = std::min<uint32_t>(4, got - (at - start) - 4);
            std::memcpy(bytes, found + 4, inBlock);
            if (inBlock < 4 && ReadAt(file, at + 4 + inBlock, bytes + inBlock, 4 - inBlock) == 0 &&
                inBlock == 0)
                return -1;
            const uint64_t data = uint64_t(at) + kSmfChunkHeaderSize;
            *position = uint32_t(std::min<uint64_t>(data, file->size));
            *length = BigEndian32(bytes);
            return 0;
        }
        // The last three bytes go round again: a tag may straddle two blocks.
        start += got - 3;
    }
}

// A first block that ends just after the next chunk's header, where a chunk
// whose declared length lies within the file says it stands; a short one
// where it says nothing of use.
uint32_t FirstBlockFor(const SmfFile* file, uint32_t dataStart, uint32_t declaredLength) {
    const uint64_t next = uint64_t(dataStart) + declaredLength + kSmfChunkHeaderSize;
    if (next > file->size) return kSmallestBuffer;
    return uint32_t(std::clamp<uint64_t>(next - dataStart, kSmallestBuffer, kSmfBufferSize));
}

// A chunk tag is four printable ASCII characters.
bool IsChunkTag(const uint8_t* bytes) {
    return std::all_of(bytes, bytes + 4, [](uint8_t byte) { return byte >= 0x20 && byte < 0x7F; });
}

enum class Landing { track, fileEnd, nowhere };

// Where the declared lengths lead from the end of a chunk's data: to the data
// of the next track chunk, past any other chunks between, or to the end of
// the file; nowhere when they land on bytes that are no chunk header.
Landing FollowLengths(SmfFile* file, uint64_t end, uint32_t* data, uint32_t* length) {
    while (end + kSmfChunkHeaderSize <= file->size) {
        uint8_t header[kSmfChunkHeaderSize];
        if (ReadAt(file, uint32_t(end), header, kSmfChunkHeaderSize) != kSmfChunkHeaderSize)
            return Landing::nowhere;
        if (std::memcmp(header, kSmfTrackTag, 4) == 0) {
            *data = uint32_t(end) + kSmfChunkHeaderSize;
            *length = BigEndian32(header + 4);
            return Landing::track;
        }
        if (!IsChunkTag(header)) return Landing::nowhere;
        end += kSmfChunkHeaderSize + uint64_t(BigEndian32(header + 4));
    }
    return end == file->size ? Landing::fileEnd : Landing::nowhere;
}

// Finds the track chunks, up to the declared count, so that no cursor is made
// for a track the file does not hold. Each chunk's declared length is taken
// where it leads to the next track chunk or the end of the file, and then
// bounds the track; where it does not, the next chunk is searched for from
// the chunk's data on, and the track may read on to the end of the file.
// Limits get each track's bound.
bool FindTrackChunks(SmfFile* file, int16_t declared, uint32_t headerLength,
                     std::unique_ptr<uint32_t[]>& limits) {
    // A chunk found takes a tag and at least one length byte.
    declared = int16_t(std::min<uint32_t>(uint32_t(declared), file->size / 5 + 1));
    file->trackStarts.reset(new (std::nothrow) uint32_t[size_t(declared)]);
    limits.reset(new (std::nothrow) uint32_t[size_t(declared)]);
    if (file->trackStarts == nullptr || limits == nullptr) return false;
    // The search goes on from the last chunk's data, the first from the file's start.
    uint32_t position = 0;
    uint32_t length = headerLength;
    uint64_t end = uint64_t(kSmfChunkHeaderSize) + headerLength;
    int16_t found = 0;
    for (;;) {
        uint32_t next = 0;
        uint32_t nextLength = 0;
        const Landing landing = FollowLengths(file, end, &next, &nextLength);
        if (found > 0) limits[found - 1] = landing == Landing::nowhere ? file->size : uint32_t(end);
        if (found == declared || landing == Landing::fileEnd) break;
        if (landing == Landing::track) {
            position = next;
            length = nextLength;
        } else if (FindChunk(file, kSmfTrackTag, &position, &length,
                             FirstBlockFor(file, position, length)) != 0) {
            break;
        }
        file->trackStarts[found++] = position;
        end = uint64_t(position) + length;
    }
    file->trackCount = found;
    return true;
}

// Buffers and search tables are made when a track is first read or searched.
bool MakeCursors(SmfFile* file, const uint32_t* limits) {
    const int count = file->trackCount;
    file->cursors.reset(new (std::nothrow) SmfTrackCursor[count]);
    if (file->cursors == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        const uint32_t next = i + 1 < count ? file->trackStarts[i + 1] : file->size;
        SmfTrackCursor& cursor = file->cursors[i];
        cursor.limit = limits[i];
        cursor.reach = std::min(next, cursor.limit) - file->trackStarts[i];
    }
    return true;
}

// Without memory for the copy, the reads go to the file instead; a file that
// gives fewer bytes than its size is as long as the bytes it gave.
void ReadWholeFile(SmfFile* file) {
    if (file->size == 0 || file->size > kWholeFileLimit) return;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[file->size]);
    if (bytes == nullptr) return;
    file->size = ReadAt(file, 0, bytes.get(), file->size);
    file->wholeFile = std::move(bytes);
}

SmfFile* OpenReader(const char* name, int16_t* format, int16_t* trackCount) {
    std::unique_ptr<SmfFile> file(new (std::nothrow) SmfFile{});
    if (file == nullptr) return nullptr;
    file->handle =
        platform::CreateFileA(name, platform::GENERIC_READ, platform::FILE_SHARE_READ,
                              platform::OPEN_EXISTING, platform::FILE_FLAG_RANDOM_ACCESS);
    if (file->handle == platform::INVALID_HANDLE_VALUE) return nullptr;
    file->mode = 'r';

    uint32_t high = 0;
    const uint32_t low = platform::GetFileSize(file->handle, &high);
    bool ok = low != platform::INVALID_FILE_SIZE && high == 0;
    file->size = low;
    if (ok) ReadWholeFile(file.get());

    ok = ok && SmfReadHeader(file.get()) == 0;
    if (ok) {
        if (file->format == 2) file->format = 1;
        if (format != nullptr) *format = file->format;
        ok = file->trackCount > 0;
    }
    if (ok) {
        uint8_t lengthBytes[4] = {};
        (void)ReadAt(file.get(), 4, lengthBytes, 4);
        std::unique_ptr<uint32_t[]> limits;
        ok = FindTrackChunks(file.get(), file->trackCount, BigEndian32(lengthBytes), limits) &&
             file->trackCount > 0 && MakeCursors(file.get(), limits.get());
    }
    if (ok) {
        file->metaBuffer.reset(new (std::nothrow) uint8_t[1]);
        ok = file->metaBuffer != nullptr;
    }
    if (!ok) {
        (void)platform::CloseHandle(file->handle);
        return nullptr;
    }
    SmfRewind(file.get());
    if (trackCount != nullptr) *trackCount = file->trackCount;
    return file.release();
}

// A track's buffer, made when it is first needed. Without one the track reads
// as if at the end of the file, and the file is marked short of memory.
bool HasBuffer(SmfFile* file, SmfTrackCursor& cursor, uint32_t size) {
    if (cursor.bufferSize >= size) return true;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (buffer == nullptr) {
        file->memoryShort = true;
        return cursor.bufferSize != 0;
    }
    cursor.buffer = std::move(buffer);
    cursor.bufferSize = size;
    return true;
}

uint32_t FirstBufferSize(const SmfTrackCursor& cursor) {
    return std::clamp(cursor.reach, kSmallestBuffer, kSmfBufferSize);
}

// Holds the bytes from the current track's position up to its limit: all of
// them, where they stand in the whole file's copy, or as many as the track's
// buffer takes, read into it.
void Fill(SmfFile* file, SmfTrackCursor& cursor, uint32_t bufferSize) {
    cursor.bufferIndex = 0;
    const uint32_t inTrack = cursor.limit > cursor.position ? cursor.limit - cursor.position : 0;
    if (file->wholeFile != nullptr) {
        cursor.bytes = file->wholeFile.get() + cursor.position;
        cursor.bytesLeft = inTrack;
        return;
    }
    const bool buffered = HasBuffer(file, cursor, bufferSize);
    cursor.bytes = cursor.buffer.get();
    cursor.bytesLeft =
        buffered ? ReadAt(file, cursor.position, cursor.buffer.get(),
                          std::min(cursor.bufferSize, inTrack))
                 : 0;
}

// A track that has read all its buffer held reads on in full-sized blocks.
uint8_t SmfRefillByte(SmfFile* file);

[[gnu::always_inline]] inline uint8_t SmfReadByte(SmfFile* file) {
    SmfTrackCursor& cursor = file->cursors[file->currentTrack];
    if (cursor.bytesLeft == 0) return SmfRefillByte(file);
    --cursor.bytesLeft;
    ++cursor.position;
    file->sharedPosition = cursor.position;
    return cursor.bytes[cursor.bufferIndex++];
}

uint8_t SmfRefillByte(SmfFile* file) {
    SmfTrackCursor& cursor = file->cursors[file->currentTrack];
    file->sharedPosition = cursor.position;
    Fill(file, cursor, cursor.bufferSize == 0 ? FirstBufferSize(cursor) : kSmfBufferSize);
    if (cursor.bytesLeft == 0) {
        file->pastEnd = true;
        return 0;
    }
    return SmfReadByte(file);
}

uint32_t SmfReadVarLen(SmfFile* file) {
    uint32_t value = 0;
    uint8_t byte;
    do {
        byte = SmfReadByte(file);
        value = value << 7 | (byte & 0x7F);
    } while (byte & 0x80);
    return value;
}

// A short skip forward within the buffer is SmfSeek's in-buffer case, done here.
void SmfSkip(SmfFile* file, int64_t count) {
    SmfTrackCursor& cursor = file->cursors[file->currentTrack];
    if (count > 0 && count <= cursor.bytesLeft && file->sharedPosition == cursor.position) {
        cursor.bufferIndex += uint32_t(count);
        cursor.bytesLeft -= uint32_t(count);
        cursor.position += uint32_t(count);
        file->sharedPosition = cursor.position;
    } else if (count != 0) {
        // Nothing of the track lies past its limit: a skip beyond it stops
        // there instead of wrapping round to an offset near the start.
        const int64_t target = int64_t(cursor.position) + count;
        SmfSeek(file, uint32_t(std::clamp<int64_t>(target, 0, cursor.limit)));
    }
}

} // namespace

SmfFile* SmfOpen(const char* name, int16_t* format, char mode, int16_t* trackCount) {
    if (mode == 'w') return SmfOpenWriter(name, format != nullptr ? *format : 0, trackCount);
    if (mode != 'r') return nullptr;
    return OpenReader(name, format, trackCount);
}

bool SmfClose(SmfFile* file) {
    if (file == nullptr) return true;
    if (file->mode == 'w') return SmfCloseWriter(file);
    const bool closed = platform::CloseHandle(file->handle);
    delete file;
    return closed;
}

uint16_t SmfGetDivision(const SmfFile* file) {
    return IsReading(file) ? file->division : 0;
}

// The header stands at offset 0, where the file must begin with its tag: its
// chunk header and fields are read at once.
int SmfReadHeader(SmfFile* file) {
    uint8_t bytes[kSmfChunkHeaderSize + kSmfHeaderDataLength] = {};
    const uint32_t got = ReadAt(file, 0, bytes, sizeof bytes);
    if (got < 4 || std::memcmp(bytes, kSmfHeaderTag, 4) != 0) return -1;
    // Only the first six bytes are kept, but the whole declared header must be
    // in the file.
    const uint32_t length = BigEndian32(bytes + 4);
    if (got <= 4 || length < kSmfHeaderDataLength ||
        uint64_t(kSmfChunkHeaderSize) + length > file->size)
        return -1;
    file->format = int16_t(BigEndian16(bytes + 8));
    file->trackCount = int16_t(BigEndian16(bytes + 10));
    file->division = BigEndian16(bytes + 12);
    return 0;
}

int SmfFindChunk(SmfFile* file, const char tag[4], uint32_t* position, uint32_t* length) {
    return FindChunk(file, tag, position, length, kSmfBufferSize);
}

int SmfRewind(SmfFile* file) {
    if (!IsReading(file)) return 0;
    for (int i = 0; i < file->trackCount; ++i) {
        const uint32_t position = file->trackStarts[i];
        SmfTrackCursor& cursor = file->cursors[i];
        cursor.position = position;
        cursor.bufferIndex = 0;
        cursor.bytesLeft = 0;
        cursor.endFlag = 0;
        if (cursor.nextSearch != nullptr) {
            std::fill_n(cursor.nextSearch.get(), kSmfMetaTypes, position);
            std::fill_n(cursor.foundTimes.get(), kSmfMetaTypes, 0u);
        }
        cursor.pendingDelta = 0;
        cursor.elapsed = 0;
        const bool asTheSearch =
            cursor.messageBytesToCome == 0 && cursor.runningStatus == cursor.scanStatus;
        cursor.name = {asTheSearch ? SmfNameNote::kWatching : SmfNameNote::kUnknown};
    }
    file->currentTrack = 0;
    SmfSeek(file, file->cursors[0].position);
    return 1;
}

void SmfSeek(SmfFile* file, uint32_t target) {
    SmfTrackCursor& cursor = file->cursors[file->currentTrack];
    const uint64_t bufferStart = cursor.position - cursor.bufferIndex;
    const uint64_t bufferEnd = uint64_t(cursor.position) + cursor.bytesLeft;
    const bool held =
        target >= bufferStart && target <= bufferEnd && file->sharedPosition == cursor.position;
    cursor.position = target;
    if (held) {
        cursor.bufferIndex = uint32_t(target - bufferStart);
        cursor.bytesLeft = uint32_t(bufferEnd - target);
    } else {
        Fill(file, cursor, cursor.bufferSize == 0 ? FirstBufferSize(cursor) : cursor.bufferSize);
    }
    file->sharedPosition = target;
}

namespace {

// The decoder's hold on the current track's buffer: bytes come from two local
// pointers, and the cursor is brought up to date (index, bytes left, position,
// shared position, as SmfReadByte keeps them) before anything else reads it
// and when the event is done.
class TrackBytes {
public:
    TrackBytes(SmfFile* file, SmfTrackCursor& cursor) : file_(file), cursor_(cursor) { Load(); }
    ~TrackBytes() { Store(); }
    TrackBytes(const TrackBytes&) = delete;
    TrackBytes& operator=(const TrackBytes&) = delete;

    [[gnu::always_inline]] uint8_t Next() { return next_ != end_ ? *next_++ : Refill(); }

    [[gnu::always_inline]] uint32_t VarLen() {
        uint32_t value = 0;
        uint8_t byte;
        do {
            byte = Next();
            value = value << 7 | (byte & 0x7F);
        } while (byte & 0x80);
        return value;
    }

    void Skip(int64_t count) {
        Store();
        SmfSkip(file_, count);
        Load();
    }

    uint32_t Position() const { return cursor_.position + uint32_t(next_ - taken_); }

    // The bytes ahead that the buffer holds, taken directly: at next, up to
    // end; Advance moves on to a byte from among them.
    const uint8_t* NextByte() const { return next_; }
    const uint8_t* End() const { return end_; }
    void Advance(const uint8_t* next) { next_ = next; }

    // True when length bytes from here on all lie in the track.
    bool Fits(uint32_t length) const { return uint64_t(Position()) + length <= cursor_.limit; }

private:
    void Load() {
        taken_ = next_ = cursor_.bytes + cursor_.bufferIndex;
        end_ = next_ + cursor_.bytesLeft;
    }

    void Store() {
        const auto count = uint32_t(next_ - taken_);
        if (count == 0) return;
        cursor_.bufferIndex += count;
        cursor_.bytesLeft -= count;
        cursor_.position += count;
        file_->sharedPosition = cursor_.position;
        taken_ = next_;
    }

    uint8_t Refill() {
        Store();
        const uint8_t byte = SmfRefillByte(file_);
        Load();
        return byte;
    }

    SmfFile* file_;
    SmfTrackCursor& cursor_;
    const uint8_t* taken_; // first byte not yet counted in the cursor
    const uint8_t* next_;
    const uint8_t* end_;
};

void NoteName(SmfTrackCursor& cursor, uint32_t offset, uint32_t length, uint32_t time) {
    if (cursor.name.state != SmfNameNote::kWatching) return;
    cursor.name = {SmfNameNote::kFound, cursor.runningStatus, offset, length, time};
}

// The decoder has left the search's way through the track.
void LoseNameNote(SmfTrackCursor& cursor) {
    if (cursor.name.state == SmfNameNote::kWatching) cursor.name.state = SmfNameNote::kUnknown;
}

// Every byte of an event must lie in the track: an event cut off by the end
// of the track's bytes is not stored and ends the track, as does a meta event
// whose declared data runs past it. A system-exclusive packet, F0 or F7, has
// as many bytes as its length says, whatever their values; each is stored as
// an event of status F0 (an F0 packet's first being the F0), the first taking
// the packet's delta. An F7 packet without bytes gives its delta to the next
// event.
[[gnu::always_inline]] inline int SmfReadEvent(SmfFile* file, SmfTrackCursor& cursor,
                                               TrackBytes& bytes, MidiEvent* stored) {
    if (cursor.endFlag) return 1;
    file->pastEnd = false;
    // Built here and stored whole: byte stores into the caller's array would
    // make every cursor field be read again after them.
    MidiEvent decoded;
    MidiEvent* event = &decoded;
    for (;;) {
        event->data2 = 0;
        event->data3 = 0;
        if (cursor.messageBytesToCome != 0) {
            event->time = 0;
            event->status = kSmfMessageStart;
            event->data1 = bytes.Next();
            --cursor.messageBytesToCome;
            if (file->pastEnd) return EndTrack(cursor);
            *stored = decoded;
            return 0;
        }
        const uint32_t time = bytes.VarLen() + cursor.pendingDelta;
        cursor.pendingDelta = 0;
        const uint8_t byte = bytes.Next();
        event->time = time;
        if (byte == kSmfMetaEvent) {
            const uint8_t type = bytes.Next();
            const uint32_t length = bytes.VarLen();
            if (file->pastEnd || type == kMetaEndOfTrack) return EndTrack(cursor);
            const bool dataFits = bytes.Fits(length);
            if (type == kMetaTempo) {
                event->status = 0;
                event->data1 = bytes.Next();
                event->data2 = bytes.Next();
                event->data3 = bytes.Next();
                if (file->pastEnd || !dataFits) {
                    // The search skips the declared data, which may stop
                    // short of the track's end where these three did not.
                    LoseNameNote(cursor);
                    return EndTrack(cursor);
                }
                bytes.Skip(int64_t(length) - 3);
                cursor.elapsed += time;
                *stored = decoded;
                return 0;
            }
            if (!dataFits) return EndTrack(cursor);
            if (type == kMetaTrackName)
                NoteName(cursor, bytes.Position(), length, cursor.elapsed + time);
            cursor.pendingDelta = time;
            bytes.Skip(length);
            continue;
        }
        if (byte == kSmfMessageStart || byte == kSmfMessageEnd) {
            const uint32_t length = bytes.VarLen();
            if (file->pastEnd) return EndTrack(cursor);
            event->status = kSmfMessageStart;
            if (byte == kSmfMessageStart) {
                event->data1 = kSmfMessageStart;
                cursor.messageBytesToCome = length;
            } else if (length == 0) {
                cursor.pendingDelta = time;
                continue;
            } else {
                event->data1 = bytes.Next();
                cursor.messageBytesToCome = length - 1;
            }
        } else if (byte < 0x80) {
            event->status = cursor.runningStatus;
            event->data1 = byte;
            if (SmfDataLength(cursor.runningStatus) != 1) event->data2 = bytes.Next();
        } else {
            cursor.runningStatus = byte;
            event->status = byte;
            const uint32_t length = SmfDataLength(byte);
            event->data1 = length >= 1 ? bytes.Next() : 0;
            if (length == 2) event->data2 = bytes.Next();
        }
        if (file->pastEnd) return EndTrack(cursor);
        cursor.elapsed += decoded.time;
        *stored = decoded;
        return 0;
    }
}

// A delta of up to four bytes, a status byte and two data bytes.
constexpr ptrdiff_t kLongestChannelMessage = 7;

// Decodes, as SmfReadEvent does, the run of channel messages ahead whose
// bytes all lie in the buffer, with the cursor's fields held in locals and no
// check per byte: most of a song's events. It stops before anything else (a
// meta event, a system-exclusive packet, a system message, running status
// without a channel message to run on, a delta of more than four bytes) and
// near the buffer's end, leaving that to SmfReadEvent; the number stored.
uint32_t ReadChannelMessages(SmfTrackCursor& cursor, TrackBytes& bytes, MidiEvent* events,
                             uint32_t maximum) {
    const uint8_t* next = bytes.NextByte();
    const uint8_t* const end = bytes.End();
    uint8_t running = cursor.runningStatus;
    uint32_t pending = cursor.pendingDelta;
    uint32_t elapsed = cursor.elapsed;
    uint32_t stored = 0;
    while (stored < maximum && end - next >= kLongestChannelMessage) {
        const uint8_t* at = next;
        uint32_t time = 0;
        uint8_t byte = *at++;
        for (int more = 3; (byte & 0x80) != 0 && more > 0; --more) {
            time = time << 7 | (byte & 0x7F);
            byte = *at++;
        }
        if ((byte & 0x80) != 0) break;
        time = (time << 7 | byte) + pending;
        uint8_t status = *at;
        if (status >= 0x80) {
            if (status >= 0xF0) break;
            ++at;
        } else if (running < 0x80 || running >= 0xF0) {
            break;
        } else {
            status = running;
        }
        MidiEvent event{time, status, at[0], 0, 0};
        if (SmfDataLength(status) == 2) event.data2 = at[1];
        next = at + SmfDataLength(status);
        running = status;
        pending = 0;
        elapsed += time;
        events[stored++] = event;
    }
    bytes.Advance(next);
    cursor.runningStatus = running;
    cursor.pendingDelta = pending;
    cursor.elapsed = elapsed;
    return stored;
}

} // namespace

uint32_t SmfReadEvents(SmfFile* file, int track, MidiEvent* events, uint32_t maximum) {
    if (!HasTrack(file, track)) return 0;
    file->currentTrack = int16_t(track);
    SmfTrackCursor& cursor = file->cursors[track];
    SmfSeek(file, cursor.position);
    // One hold on the buffer for the whole run of events.
    TrackBytes bytes(file, cursor);
    if (cursor.endFlag == 0 && maximum > 0) file->pastEnd = false;
    uint32_t stored = 0;
    while (stored < maximum) {
        if (cursor.endFlag == 0 && cursor.messageBytesToCome == 0) {
            stored += ReadChannelMessages(cursor, bytes, events + stored, maximum - stored);
            if (stored == maximum) break;
        }
        if (SmfReadEvent(file, cursor, bytes, &events[stored]) != 0) break;
        ++stored;
    }
    return stored;
}

int64_t SmfScanMeta(SmfFile* file, SmfTrackCursor& searched, int type, uint32_t* deltaSum) {
    uint32_t sum = 0;
    file->pastEnd = false;
    uint8_t status = searched.scanStatus;
    const auto result = [&](int64_t length) {
        searched.scanStatus = status;
        return length;
    };
    for (;;) {
        sum += SmfReadVarLen(file);
        const uint8_t byte = SmfReadByte(file);
        if (file->pastEnd) return result(-1);
        if (byte == kSmfMetaEvent) {
            const uint8_t found = SmfReadByte(file);
            const uint32_t length = SmfReadVarLen(file);
            if (file->pastEnd || found == kMetaEndOfTrack || !FitsInTrack(file, length))
                return result(-1);
            if (found == type) {
                *deltaSum = sum;
                return result(length);
            }
            SmfSkip(file, length);
        } else if (byte == kSmfMessageStart || byte == kSmfMessageEnd) {
            const uint32_t length = SmfReadVarLen(file);
            if (file->pastEnd || !FitsInTrack(file, length)) return result(-1);
            SmfSkip(file, length);
        } else if (byte >= 0x80) {
            status = byte;
            SmfSkip(file, SmfDataLength(byte));
        } else if (SmfDataLength(status) != 1) {
            SmfSkip(file, 1);
        }
    }
}

namespace {

// A track's search tables, made at its first search with every search
// starting at the start of the track.
bool HasSearchTables(SmfFile* file, SmfTrackCursor& searched, uint32_t start) {
    if (searched.nextSearch != nullptr) return true;
    std::unique_ptr<uint32_t[]> next(new (std::nothrow) uint32_t[kSmfMetaTypes]);
    std::unique_ptr<uint32_t[]> times(new (std::nothrow) uint32_t[kSmfMetaTypes]);
    if (next == nullptr || times == nullptr) {
        file->memoryShort = true;
        return false;
    }
    std::fill_n(next.get(), kSmfMetaTypes, start);
    std::fill_n(times.get(), kSmfMetaTypes, 0u);
    if (const SmfNameNote& name = searched.name; name.state == SmfNameNote::kTaken) {
        next[kMetaTrackName] = name.offset + name.length;
        times[kMetaTrackName] = name.time;
    }
    searched.nextSearch = std::move(next);
    searched.foundTimes = std::move(times);
    return true;
}

// The first search for the track's name since a rewind, when the decoder has
// seen the name, or the whole track without one.
bool NameNoted(const SmfTrackCursor& searched, int type, bool fromStart) {
    const SmfNameNote& name = searched.name;
    return type == kMetaTrackName && fromStart &&
           (name.state == SmfNameNote::kFound ||
            (name.state == SmfNameNote::kWatching && searched.endFlag));
}

// Points data at the n data bytes at offset: in the whole file's copy where
// there is one, otherwise copied into the meta buffer through the current
// track's buffer.
bool TakeData(SmfFile* file, uint32_t offset, uint32_t n, const uint8_t** data) {
    *data = nullptr;
    if (n == 0) return true;
    if (file->wholeFile != nullptr) {
        *data = file->wholeFile.get() + offset;
        return true;
    }
    // n is bounded by the bytes the file holds after the event's header.
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[n]);
    if (grown == nullptr) {
        file->memoryShort = true;
        return false;
    }
    file->metaBuffer = std::move(grown);
    SmfSeek(file, offset);
    for (uint32_t i = 0; i < n; ++i) file->metaBuffer[i] = SmfReadByte(file);
    *data = file->metaBuffer.get();
    return true;
}

} // namespace

int32_t SmfFindMeta(SmfFile* file, int track, int type, const uint8_t** data, uint32_t* length) {
    *length = 0;
    if (!HasTrack(file, track) || type < 0 || type >= kSmfMetaTypes) return -1;
    SmfTrackCursor& searched = file->cursors[track];
    const uint32_t start = file->trackStarts[track];
    const bool nameTaken = type == kMetaTrackName && searched.name.state == SmfNameNote::kTaken;
    const uint32_t from = searched.nextSearch != nullptr ? searched.nextSearch[type]
                          : nameTaken ? searched.name.offset + searched.name.length
                                      : start;
    if (from == kSmfNoSearch) return -1;

    // The search reads through the searched track's own buffer, within its
    // limit; every track is left where it stood.
    const int16_t current = file->currentTrack;
    const uint32_t resume = searched.position;
    file->currentTrack = int16_t(track);
    const auto restore = [&] {
        SmfSeek(file, resume);
        file->currentTrack = current;
        file->sharedPosition = file->cursors[current].position;
    };
    const auto fail = [&] {
        restore();
        return -1;
    };
    uint32_t offset = 0;
    uint32_t n = 0;
    uint32_t deltaSum = 0;
    bool found = false;
    const bool noted = NameNoted(searched, type, from == start);
    if (noted) {
        found = searched.name.state == SmfNameNote::kFound;
        searched.scanStatus = found ? searched.name.scanStatus : searched.runningStatus;
        offset = searched.name.offset;
        n = searched.name.length;
        deltaSum = searched.name.time;
    } else {
        SmfSeek(file, from);
        const int64_t scanned = SmfScanMeta(file, searched, type, &deltaSum);
        found = scanned >= 0;
        offset = file->cursors[file->currentTrack].position;
        n = found ? uint32_t(scanned) : 0;
    }
    if (!found) {
        // The note goes on saying so until the next rewind; a search that ran
        // is not run again.
        if (searched.nextSearch != nullptr || (!noted && HasSearchTables(file, searched, start)))
            searched.nextSearch[type] = kSmfNoSearch;
        return fail();
    }
    if (noted && searched.nextSearch == nullptr) {
        // Most tracks are searched for their name alone: no tables for that.
        searched.name.state = SmfNameNote::kTaken;
        if (!TakeData(file, offset, n, data)) return fail();
        *length = n;
        restore();
        return int32_t(deltaSum);
    }
    if (!HasSearchTables(file, searched, start)) return fail();
    searched.nextSearch[type] = offset + n;
    if (!TakeData(file, offset, n, data)) return fail();
    *length = n;
    const uint32_t time = deltaSum + searched.foundTimes[type];
    searched.foundTimes[type] = time;
    restore();
    return int32_t(time);
}
