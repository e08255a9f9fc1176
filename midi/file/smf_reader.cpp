#include "midi/file/smf_file.h"
#include "midi/file/smf_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr char kHeaderTag[4] = {'M', 'T', 'h', 'd'};
constexpr char kTrackTag[4] = {'M', 'T', 'r', 'k'};
constexpr uint32_t kHeaderFields = 6;

// Reads up to count bytes at offset, never past the end of the file.
uint32_t ReadAt(SmfFile* file, uint32_t offset, uint8_t* buffer, uint32_t count) {
    if (offset >= file->size) return 0;
    count = std::min(count, file->size - offset);
    uint32_t done = 0;
    if (platform::SetFilePointer(file->handle, offset) != offset ||
        !platform::ReadFile(file->handle, buffer, count, &done))
        return 0;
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

// True when length bytes from the current position all lie in the file.
bool FitsInFile(const SmfFile* file, uint32_t length) {
    return uint64_t(file->cursors[file->currentTrack].position) + length <= file->size;
}

int EndTrack(SmfTrackCursor& cursor) {
    cursor.endFlag = 1;
    return 1;
}

// Finds the track chunks by chained searches (track i + 1 searched from the
// data of track i), up to the declared count, so that no cursor is made for a
// track the file does not hold.
bool FindTrackChunks(SmfFile* file, int16_t declared) {
    // A chunk found takes a tag and at least one length byte.
    declared = int16_t(std::min<uint32_t>(uint32_t(declared), file->size / 5 + 1));
    file->trackStarts.reset(new (std::nothrow) uint32_t[size_t(declared)]);
    if (file->trackStarts == nullptr) return false;
    uint32_t position = 0;
    int16_t found = 0;
    while (found < declared) {
        uint32_t length = 0;
        if (SmfFindChunk(file, kTrackTag, &position, &length) != 0) break;
        file->trackStarts[found++] = position;
    }
    file->trackCount = found;
    return true;
}

bool MakeCursors(SmfFile* file) {
    const int count = file->trackCount;
    file->cursors.reset(new (std::nothrow) SmfTrackCursor[count]);
    if (file->cursors == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        SmfTrackCursor& cursor = file->cursors[i];
        cursor.buffer.reset(new (std::nothrow) uint8_t[kSmfBufferSize]);
        if (cursor.buffer == nullptr) return false;
        cursor.bufferSize = kSmfBufferSize;
    }
    for (int i = 0; i < count; ++i) {
        SmfTrackCursor& cursor = file->cursors[i];
        cursor.nextSearch.reset(new (std::nothrow) uint32_t[kSmfMetaTypes]);
        cursor.foundTimes.reset(new (std::nothrow) uint32_t[kSmfMetaTypes]);
        if (cursor.nextSearch == nullptr || cursor.foundTimes == nullptr) return false;
    }
    return true;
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

    ok = ok && SmfReadHeader(file.get()) == 0;
    if (ok) {
        if (file->format == 2) file->format = 1;
        if (format != nullptr) *format = file->format;
        ok = file->trackCount > 0;
    }
    if (ok) {
        ok = FindTrackChunks(file.get(), file->trackCount) && file->trackCount > 0 &&
             MakeCursors(file.get());
    }
    if (ok) {
        file->metaBuffer.reset(new (std::nothrow) uint8_t[1]);
        file->metaBufferSize = 1;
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

int SmfReadHeader(SmfFile* file) {
    uint8_t bytes[kHeaderFields] = {};
    if (ReadAt(file, 0, bytes, 4) != 4 || std::memcmp(bytes, kHeaderTag, 4) != 0) return -1;
    uint32_t position = 0;
    uint32_t length = 0;
    if (SmfFindChunk(file, kHeaderTag, &position, &length) != 0) return -1;
    // Only the first six bytes are kept, but the whole declared header must be
    // in the file.
    if (length < kHeaderFields || uint64_t(position) + length > file->size) return -1;
    if (ReadAt(file, position, bytes, kHeaderFields) != kHeaderFields) return -1;
    file->format = int16_t(BigEndian16(bytes));
    file->trackCount = int16_t(BigEndian16(bytes + 2));
    file->division = BigEndian16(bytes + 4);
    return 0;
}

int SmfFindChunk(SmfFile* file, const char tag[4], uint32_t* position, uint32_t* length) {
    uint8_t block[kSmfBufferSize];
    uint32_t start = *position;
    for (;;) {
        const uint32_t got = ReadAt(file, start, block, kSmfBufferSize);
        if (got < 4) return -1;
        const auto* found = static_cast<const uint8_t*>(memmem(block, got, tag, 4));
        if (found != nullptr) {
            const uint32_t at = start + uint32_t(found - block);
            uint8_t bytes[4] = {};
            if (ReadAt(file, at + 4, bytes, 4) == 0) return -1;
            *position = uint32_t(std::min<uint64_t>(uint64_t(at) + 8, file->size));
            *length = BigEndian32(bytes);
            return 0;
        }
        // The last three bytes go round again: a tag may straddle two blocks.
        start += got - 3;
    }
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
        std::fill_n(cursor.nextSearch.get(), kSmfMetaTypes, position);
        std::fill_n(cursor.foundTimes.get(), kSmfMetaTypes, 0u);
        cursor.flags &= uint16_t(~kSmfMessageOpen);
        cursor.pendingDelta = 0;
    }
    file->currentTrack = 0;
    SmfSeek(file, file->cursors[0].position);
    return 1;
}

uint8_t SmfRefillByte(SmfFile* file) {
    SmfTrackCursor& cursor = file->cursors[file->currentTrack];
    file->sharedPosition = cursor.position;
    cursor.bufferIndex = 0;
    cursor.bytesLeft = ReadAt(file, cursor.position, cursor.buffer.get(), cursor.bufferSize);
    if (cursor.bytesLeft == 0) {
        file->pastEnd = true;
        return 0;
    }
    return SmfReadByte(file);
}

void SmfSeek(SmfFile* file, uint32_t target) {
    SmfTrackCursor& cursor = file->cursors[file->currentTrack];
    const uint64_t bufferStart = cursor.position - cursor.bufferIndex;
    const uint64_t bufferEnd = uint64_t(cursor.position) + cursor.bytesLeft;
    if (target >= bufferStart && target <= bufferEnd && file->sharedPosition == cursor.position) {
        cursor.bufferIndex = uint32_t(target - bufferStart);
        cursor.bytesLeft = uint32_t(bufferEnd - target);
    } else {
        cursor.bufferIndex = 0;
        cursor.bytesLeft = ReadAt(file, target, cursor.buffer.get(), cursor.bufferSize);
    }
    cursor.position = target;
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

    uint8_t Next() { return next_ != end_ ? *next_++ : Refill(); }

    uint32_t VarLen() {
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

    // True when length bytes from here on all lie in the file.
    bool Fits(uint32_t length) const {
        return uint64_t(cursor_.position) + uint64_t(next_ - taken_) + length <= file_->size;
    }

private:
    void Load() {
        taken_ = next_ = cursor_.buffer.get() + cursor_.bufferIndex;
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

// Every byte of an event must lie in the file: an event cut off by the end of
// the file is not stored and ends the track, as does a meta event whose
// declared data runs past it.
[[gnu::always_inline]] inline int SmfReadEvent(SmfFile* file, SmfTrackCursor& cursor,
                                               TrackBytes& bytes, MidiEvent* stored) {
    if (cursor.endFlag) return 1;
    file->pastEnd = false;
    // Built here and stored whole: byte stores into the caller's array would
    // make every cursor field be read again after them.
    MidiEvent decoded;
    MidiEvent* event = &decoded;
    for (;;) {
        uint32_t time = 0;
        if (cursor.messageBytesToCome == 0) {
            time = bytes.VarLen() + cursor.pendingDelta;
            cursor.pendingDelta = 0;
        }
        const uint8_t byte = bytes.Next();
        event->time = time;
        event->data2 = 0;
        event->data3 = 0;
        if (byte == 0xFF) {
            const uint8_t type = bytes.Next();
            const uint32_t length = bytes.VarLen();
            if (file->pastEnd || type == kMetaEndOfTrack) return EndTrack(cursor);
            const bool dataFits = bytes.Fits(length);
            if (type == kMetaTempo) {
                event->status = 0;
                event->data1 = bytes.Next();
                event->data2 = bytes.Next();
                event->data3 = bytes.Next();
                if (file->pastEnd || !dataFits) return EndTrack(cursor);
                bytes.Skip(int64_t(length) - 3);
                *stored = decoded;
                return 0;
            }
            if (!dataFits) return EndTrack(cursor);
            cursor.pendingDelta = time;
            bytes.Skip(length);
            continue;
        }
        const bool messageOpen = cursor.flags & kSmfMessageOpen;
        event->status = 0xF0;
        if (byte == 0xF0) {
            cursor.flags |= kSmfMessageOpen;
            cursor.messageBytesToCome = int32_t(bytes.VarLen());
            event->data1 = 0xF0;
        } else if (byte == 0xF7 && messageOpen) {
            cursor.flags &= uint16_t(~kSmfMessageOpen);
            cursor.messageBytesToCome = 0;
            event->time = 0;
            event->data1 = 0xF7;
        } else if (byte == 0xF7) {
            cursor.flags |= kSmfMessageOpen;
            cursor.messageBytesToCome = int32_t(bytes.VarLen());
            event->data1 = bytes.Next();
            // The count has no floor; it wraps rather than overflows.
            cursor.messageBytesToCome = int32_t(uint32_t(cursor.messageBytesToCome) - 1);
        } else if (byte < 0x80 && messageOpen) {
            event->time = 0;
            event->data1 = byte;
            cursor.messageBytesToCome = int32_t(uint32_t(cursor.messageBytesToCome) - 1);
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
        *stored = decoded;
        return 0;
    }
}

} // namespace

uint32_t SmfReadEvents(SmfFile* file, int track, MidiEvent* events, uint32_t maximum) {
    if (!HasTrack(file, track)) return 0;
    file->currentTrack = int16_t(track);
    SmfTrackCursor& cursor = file->cursors[track];
    SmfSeek(file, cursor.position);
    // One hold on the buffer for the whole run of events.
    TrackBytes bytes(file, cursor);
    uint32_t stored = 0;
    while (stored < maximum && SmfReadEvent(file, cursor, bytes, &events[stored]) == 0) ++stored;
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
        if (byte == 0xFF) {
            const uint8_t found = SmfReadByte(file);
            const uint32_t length = SmfReadVarLen(file);
            if (file->pastEnd || found == kMetaEndOfTrack || !FitsInFile(file, length))
                return result(-1);
            if (found == type) {
                *deltaSum = sum;
                return result(length);
            }
            SmfSkip(file, length);
        } else if (byte == 0xF0 || byte == 0xF7) {
            const uint32_t length = SmfReadVarLen(file);
            if (file->pastEnd || !FitsInFile(file, length)) return result(-1);
            SmfSkip(file, length);
        } else if (byte >= 0x80) {
            status = byte;
            SmfSkip(file, SmfDataLength(byte));
        } else if (SmfDataLength(status) != 1) {
            SmfSkip(file, 1);
        }
    }
}

int32_t SmfFindMeta(SmfFile* file, int track, int type, const uint8_t** data, uint32_t* length) {
    *length = 0;
    if (!HasTrack(file, track) || type < 0 || type >= kSmfMetaTypes) return -1;
    SmfTrackCursor& searched = file->cursors[track];
    if (searched.nextSearch[type] == kSmfNoSearch) return -1;

    const uint32_t remembered = file->sharedPosition;
    SmfSeek(file, searched.nextSearch[type]);
    uint32_t deltaSum = 0;
    const int64_t found = SmfScanMeta(file, searched, type, &deltaSum);
    if (found < 0) {
        searched.nextSearch[type] = kSmfNoSearch;
        SmfSeek(file, remembered);
        return -1;
    }
    const auto n = uint32_t(found);
    const SmfTrackCursor& reading = file->cursors[file->currentTrack];
    searched.nextSearch[type] = reading.position + n;
    *data = nullptr;
    if (n != 0) {
        // n is bounded by the bytes the file holds after the event's header.
        std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[n]);
        if (grown == nullptr) {
            SmfSeek(file, remembered);
            return -1;
        }
        file->metaBuffer = std::move(grown);
        file->metaBufferSize = n;
        for (uint32_t i = 0; i < n; ++i) file->metaBuffer[i] = SmfReadByte(file);
        *data = file->metaBuffer.get();
    }
    *length = n;
    const uint32_t time = deltaSum + searched.foundTimes[type];
    searched.foundTimes[type] = time;
    SmfSeek(file, remembered);
    return int32_t(time);
}
