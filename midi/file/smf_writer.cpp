#include "midi/file/smf_writer.h"

#include "midi/file/smf_file.h"
#include "platform/file/file.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kFirstRealTime = 0xF8;
constexpr uint32_t kLargestDelta = 0x0FFFFFFF; // four groups of seven bits
constexpr uint8_t kDeltaPadding = 0x80;        // a leading group of nothing
// The track tag as the last four bytes written, the latest lowest.
constexpr uint32_t kTrackTagBytes =
    uint32_t(uint8_t(kSmfTrackTag[0])) << 24 | uint32_t(uint8_t(kSmfTrackTag[1])) << 16 |
    uint32_t(uint8_t(kSmfTrackTag[2])) << 8 | uint8_t(kSmfTrackTag[3]);

bool IsWriting(const SmfFile* file) {
    return file != nullptr && file->mode == 'w';
}

// The open chunk is known by its 16-bit track number, -1 standing for none:
// events for any other number would land outside every chunk.
bool CanWrite(const SmfFile* file, int track) {
    return IsWriting(file) && track >= 0 && track <= INT16_MAX;
}

void Flush(SmfFile* file) {
    SmfWriteState& state = file->write;
    if (state.blockCount == 0) return;
    uint32_t done = 0;
    if (!platform::WriteFile(file->handle, state.block.get(), state.blockCount, &done))
        state.Fail(SmfWriteFault::notWritten);
    state.blockCount = 0;
}

// The block always belongs just before the file's own position, so it goes
// out first.
void Seek(SmfFile* file, uint32_t offset) {
    Flush(file);
    if (platform::SetFilePointer(file->handle, offset) != offset)
        file->write.Fail(SmfWriteFault::notWritten);
    file->write.position = offset;
}

uint32_t WriteBytes(SmfFile* file, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) SmfWriteByte(file, bytes[i]);
    return count;
}

// Meta and system-exclusive events cancel running status for other readers:
// the next message writes its status again.
void EndRunningStatus(SmfFile* file) {
    file->write.lastStatus = 0;
}

// A variable-length quantity's bytes, most significant group first.
uint32_t VarLenBytes(uint32_t value, uint8_t bytes[5]) {
    uint8_t groups[5];
    uint32_t count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(groups[count - 1 - i] | (i + 1 < count ? 0x80 : 0));
    return count;
}

// Follows the bytes a chunk would hold from where it stands, to tell whether
// they spell the track tag: a reader searching for the tag would take it as
// the start of another track.
class TagWatch {
public:
    explicit TagWatch(uint32_t recent) : recent_(recent) {}
    TagWatch& Then(const uint8_t* bytes, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            recent_ = recent_ << 8 | bytes[i];
            spelled_ = spelled_ || recent_ == kTrackTagBytes;
        }
        return *this;
    }
    bool Spelled() const { return spelled_; }

private:
    uint32_t recent_;
    bool spelled_ = false;
};

// The delta of an event whose next bytes, up to its first byte from 0x80 up,
// are after. The tag's bytes are all below 0x80, so only a one-byte delta
// can complete it, with the bytes before it or the ones after; written then
// with a leading group of nothing, as two bytes that read as the same value,
// it cannot.
uint32_t WriteFinalDelta(SmfFile* file, uint32_t delta, const uint8_t* after, uint32_t afterCount) {
    if (delta <= 0x7F) {
        const auto byte = uint8_t(delta);
        if (TagWatch(file->write.recent).Then(&byte, 1).Then(after, afterCount).Spelled()) {
            SmfWriteByte(file, kDeltaPadding);
            SmfWriteByte(file, byte);
            return 2;
        }
    }
    return SmfWriteVarLen(file, delta);
}

// The standard's variable-length form holds 28 bits. A longer delta goes out
// as empty text events carrying the excess: readers drop them and add their
// deltas to the next event, so every absolute time stays as it was. They are
// meta events, after which running status is given up.
uint32_t WriteDelta(SmfFile* file, uint64_t delta, const uint8_t* after, uint32_t afterCount) {
    static constexpr uint8_t kEmptyText[] = {kSmfMetaEvent, kMetaText, 0};
    uint32_t written = 0;
    for (; delta > kLargestDelta; delta -= kLargestDelta) {
        written += SmfWriteVarLen(file, kLargestDelta) + WriteBytes(file, kEmptyText, 3);
        EndRunningStatus(file);
    }
    return written + WriteFinalDelta(file, uint32_t(delta), after, afterCount);
}

bool MessageOpen(const SmfFile* file) {
    return file->write.messageBuffer != nullptr;
}

// A packet's bytes cannot be changed: one whose length and data would spell
// the track tag is not written, and the file fails.
uint32_t CloseMessage(SmfFile* file) {
    SmfWriteState& state = file->write;
    const uint32_t length = state.messageLength;
    uint8_t lengthBytes[5];
    const uint32_t lengthCount = VarLenBytes(length + 1, lengthBytes);
    uint32_t written = 0;
    if (TagWatch(state.recent)
            .Then(lengthBytes, lengthCount)
            .Then(state.messageBuffer.get(), length)
            .Spelled()) {
        state.Fail(SmfWriteFault::spellsTrackTag);
    } else {
        written = WriteBytes(file, lengthBytes, lengthCount);
        written += WriteBytes(file, state.messageBuffer.get(), length);
        SmfWriteByte(file, kSmfMessageEnd);
        ++written;
    }
    state.messageBuffer.reset();
    state.messageLength = 0;
    state.messageCapacity = 0;
    return written;
}

// A system-exclusive run still gathering when something else is written is
// finished first: its packet already began in the file, and leaving it open
// would have the next event read as its bytes. Deltas of events left out
// since the last one written are added to this one's.
uint32_t BeginEvent(SmfFile* file, uint32_t delta, const uint8_t* after = nullptr,
                    uint32_t afterCount = 0) {
    const uint32_t closed = MessageOpen(file) ? CloseMessage(file) : 0;
    SmfWriteState& state = file->write;
    const uint64_t carried = state.pendingDelta + delta;
    state.pendingDelta = 0;
    return closed + WriteDelta(file, carried, after, afterCount);
}

uint32_t OpenMessage(SmfFile* file, uint32_t delta, uint8_t lead) {
    const uint32_t written = BeginEvent(file, delta);
    SmfWriteState& state = file->write;
    state.messageBuffer.reset(new (std::nothrow) uint8_t[SmfWriteState::kMessageGrowth]);
    if (state.messageBuffer == nullptr) state.Fail(SmfWriteFault::notWritten);
    state.messageLength = 0;
    state.messageCapacity = state.messageBuffer ? SmfWriteState::kMessageGrowth : 0;
    SmfWriteByte(file, lead);
    EndRunningStatus(file);
    return written + 1;
}

void GatherMessageByte(SmfFile* file, uint8_t byte) {
    SmfWriteState& state = file->write;
    if (state.messageBuffer == nullptr) return;
    if (state.messageLength == state.messageCapacity) {
        const uint32_t capacity = state.messageCapacity + SmfWriteState::kMessageGrowth;
        auto grown = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[capacity]);
        if (grown == nullptr) {
            state.Fail(SmfWriteFault::notWritten);
            return;
        }
        std::memcpy(grown.get(), state.messageBuffer.get(), state.messageLength);
        state.messageBuffer = std::move(grown);
        state.messageCapacity = capacity;
    }
    state.messageBuffer[state.messageLength++] = byte;
}

// One byte of a system-exclusive run. A run that starts without its F0 (as a
// message continued in an F7 packet reads back) is written as an F7 packet,
// which reads back as the same run. The deltas of the bytes after the first
// cannot stand inside the packet; they go on to the next event written, as
// does that of a closing byte with no run open.
uint32_t WriteMessageByte(SmfFile* file, const MidiEvent& event) {
    if (event.data1 == kSmfMessageStart) return OpenMessage(file, event.time, kSmfMessageStart);
    if (!MessageOpen(file) && event.data1 != kSmfMessageEnd) {
        const uint32_t written = OpenMessage(file, event.time, kSmfMessageEnd);
        GatherMessageByte(file, event.data1);
        return written;
    }
    file->write.pendingDelta += event.time;
    if (event.data1 == kSmfMessageEnd) return MessageOpen(file) ? CloseMessage(file) : 0;
    GatherMessageByte(file, event.data1);
    return 0;
}

void StartChunk(SmfFile* file, int track) {
    SmfWriteState& state = file->write;
    state.chunkStart = state.position;
    SmfWriteChunkHeader(file, kSmfTrackTag, state.chunkStart, 0);
    // The header counts chunks in 15 bits; readers refuse a count past them.
    if (file->trackCount == INT16_MAX) state.Fail(SmfWriteFault::notWritten);
    ++file->trackCount;
    if (file->trackCount > 1) file->format = 1;
    file->currentTrack = int16_t(track);
    state.lastStatus = 0;
    state.chunkByteCount = 0;
    state.pendingDelta = 0;
    state.recent = 0;
}

void FinishChunk(SmfFile* file) {
    (void)SmfWriteMeta(file, file->currentTrack, kMetaEndOfTrack, nullptr, 0);
    SmfWriteState& state = file->write;
    const uint32_t end = state.position;
    SmfWriteChunkHeader(file, kSmfTrackTag, state.chunkStart, state.chunkByteCount);
    Seek(file, end);
}

} // namespace

SmfFile* SmfOpenWriter(const char* name, int16_t format, int16_t* trackCount) {
    std::unique_ptr<SmfFile> file(new (std::nothrow) SmfFile{});
    if (file == nullptr) return nullptr;
    file->write.block.reset(new (std::nothrow) uint8_t[SmfWriteState::kBlockSize]);
    if (file->write.block == nullptr) return nullptr;
    file->handle = platform::CreateFileA(name, platform::GENERIC_WRITE, platform::FILE_SHARE_READ,
                                         platform::CREATE_ALWAYS, 0);
    if (file->handle == platform::INVALID_HANDLE_VALUE) return nullptr;
    file->mode = 'w';
    file->format = format;
    file->division = kSmfWriteDivision;
    file->currentTrack = -1;
    file->trackCount = 0;
    SmfWriteHeader(file.get());
    Flush(file.get());
    if (file->write.Failed()) {
        platform::DiscardFile(file->handle);
        return nullptr;
    }
    if (trackCount != nullptr) *trackCount = 0;
    return file.release();
}

bool SmfCloseWriter(SmfFile* file) {
    if (file->currentTrack != -1) {
        FinishChunk(file);
        SmfWriteHeader(file);
    }
    Flush(file);
    // A file the writer could not make whole never takes the place of the
    // one at its name.
    bool whole = !file->write.Failed();
    if (whole) {
        whole = platform::CloseHandle(file->handle);
    } else {
        platform::DiscardFile(file->handle);
    }
    delete file;
    return whole;
}

uint32_t SmfWriteEvents(SmfFile* file, int track, const MidiEvent* events, uint32_t count) {
    if (!CanWrite(file, track)) return 0;
    SmfBeginTrack(file, track);
    for (uint32_t i = 0; i < count; ++i)
        file->write.chunkByteCount += SmfWriteEvent(file, events[i]);
    Flush(file);
    return count;
}

int SmfWriteMeta(SmfFile* file, int track, uint8_t type, const uint8_t* data, uint32_t delta) {
    if (!CanWrite(file, track)) return -1;
    const uint32_t length = SmfMetaDataLength(type, data);
    if (length == kSmfUnknownMetaLength) {
        SmfBeginTrack(file, track);
        file->write.pendingDelta += delta;
        return file->write.Failed() ? -1 : 0;
    }
    if (data == nullptr && length != 0) return -1;
    SmfBeginTrack(file, track);
    // The type, the length and the data follow FF, so no tag spells across
    // into them; what they spell among themselves no writer can break.
    uint8_t lengthBytes[5];
    const uint32_t lengthCount = VarLenBytes(length, lengthBytes);
    if (TagWatch(0).Then(&type, 1).Then(lengthBytes, lengthCount).Then(data, length).Spelled()) {
        file->write.Fail(SmfWriteFault::spellsTrackTag);
        return -1;
    }
    uint32_t written = BeginEvent(file, delta);
    SmfWriteByte(file, kSmfMetaEvent);
    SmfWriteByte(file, type);
    written += 2 + WriteBytes(file, lengthBytes, lengthCount);
    written += WriteBytes(file, data, length);
    EndRunningStatus(file);
    file->write.chunkByteCount += written;
    Flush(file);
    return file->write.Failed() ? -1 : 0;
}

uint32_t SmfMetaDataLength(uint8_t type, const uint8_t* data) {
    switch (type) {
    case 0x00: // sequence number
    case 0x59: // key signature
        return 2;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x7F: // texts and a sequencer's own data, zero-terminated
        return data == nullptr ? 0 : uint32_t(std::strlen(reinterpret_cast<const char*>(data)));
    case 0x20: // channel prefix
    case 0x21: // port
        return 1;
    case kMetaEndOfTrack:
        return 0;
    case kMetaTempo:
        return 3;
    case 0x54: // time-code offset
        return 5;
    case 0x58: // time signature
        return 4;
    default:
        return kSmfUnknownMetaLength;
    }
}

void SmfBeginTrack(SmfFile* file, int track) {
    if (!CanWrite(file, track) || track == file->currentTrack) return;
    if (file->currentTrack != -1) FinishChunk(file);
    StartChunk(file, track);
}

uint32_t SmfWriteEvent(SmfFile* file, const MidiEvent& event) {
    const uint8_t status = event.status;
    // User events never leave the program. F7 has no meaning as a status,
    // and FF would be read back as the start of a meta event. Their deltas go
    // on to the next event written.
    if ((status >= 0x01 && status <= 0x7F) || status == kSmfMessageEnd || status == kSmfMetaEvent) {
        file->write.pendingDelta += event.time;
        return 0;
    }
    if (status == kSmfMessageStart) return WriteMessageByte(file, event);

    if (status == 0) {
        const uint8_t tempo[] = {kSmfMetaEvent, kMetaTempo,  3,
                                 event.data1,   event.data2, event.data3};
        const uint32_t written =
            BeginEvent(file, event.time) + WriteBytes(file, tempo, sizeof tempo);
        EndRunningStatus(file);
        return written;
    }
    SmfWriteState& state = file->write;
    const uint32_t dataLength = SmfDataLength(status);
    const uint8_t data[2] = {event.data1, event.data2};
    // Under running status the data bytes follow the delta at once, so they
    // count when the delta is checked for the track tag (should text events
    // carrying a long delta end running status, the check was only cautious).
    const bool running = status == state.lastStatus && dataLength != 0;
    uint32_t written = BeginEvent(file, event.time, data, running ? dataLength : 0);
    // A message without data bytes is nothing but its status byte.
    if (status != state.lastStatus || dataLength == 0) {
        SmfWriteByte(file, status);
        ++written;
        // A reader takes a real-time byte as its running status, so the next
        // message must bring its own status byte again.
        state.lastStatus = status < kFirstRealTime ? status : 0;
    }
    if (dataLength >= 1) SmfWriteByte(file, event.data1);
    if (dataLength == 2) SmfWriteByte(file, event.data2);
    return written + dataLength;
}

void SmfWriteByte(SmfFile* file, uint8_t byte) {
    SmfWriteState& state = file->write;
    if (state.blockCount == SmfWriteState::kBlockSize) Flush(file);
    state.block[state.blockCount++] = byte;
    state.recent = state.recent << 8 | byte;
    // Chunk offsets and lengths are 32-bit: a file past 4 GiB cannot be whole.
    if (++state.position == 0) state.Fail(SmfWriteFault::notWritten);
}

uint32_t SmfWriteVarLen(SmfFile* file, uint32_t value) {
    uint8_t bytes[5];
    return WriteBytes(file, bytes, VarLenBytes(value, bytes));
}

void SmfWriteBigEndian(SmfFile* file, const void* value, uint32_t count) {
    const auto* bytes = static_cast<const uint8_t*>(value);
    for (uint32_t i = count; i > 0; --i) SmfWriteByte(file, bytes[i - 1]);
}

void SmfWriteChunkHeader(SmfFile* file, const char tag[4], uint32_t offset, uint32_t length) {
    Seek(file, offset);
    WriteBytes(file, reinterpret_cast<const uint8_t*>(tag), 4);
    SmfWriteBigEndian(file, &length, sizeof length);
}

void SmfWriteHeader(SmfFile* file) {
    SmfWriteChunkHeader(file, kSmfHeaderTag, 0, kSmfHeaderDataLength);
    const uint16_t format = uint16_t(file->format);
    const uint16_t trackCount = uint16_t(file->trackCount);
    SmfWriteBigEndian(file, &format, sizeof format);
    SmfWriteBigEndian(file, &trackCount, sizeof trackCount);
    SmfWriteBigEndian(file, &file->division, sizeof file->division);
}
