#include "midi/file/smf_writer.h"

#include "midi/file/smf_file.h"
#include "platform/file/file.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMessageStart = 0xF0;
constexpr uint8_t kMessageEnd = 0xF7;
constexpr uint8_t kFirstRealTime = 0xF8;
constexpr uint32_t kHeaderDataLength = 6;
constexpr uint32_t kLargestDelta = 0x0FFFFFFF; // four groups of seven bits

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
        state.failed = true;
    state.blockCount = 0;
}

// The block always belongs just before the file's own position, so it goes
// out first.
void Seek(SmfFile* file, uint32_t offset) {
    Flush(file);
    if (platform::SetFilePointer(file->handle, offset) != offset) file->write.failed = true;
    file->write.position = offset;
}

uint32_t WriteBytes(SmfFile* file, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) SmfWriteByte(file, bytes[i]);
    return count;
}

// The standard's variable-length form holds 28 bits. A longer delta goes out
// as empty text events carrying the excess: readers drop them and add their
// deltas to the next event, so every absolute time stays as it was.
uint32_t WriteDelta(SmfFile* file, uint32_t delta) {
    static constexpr uint8_t kEmptyText[] = {kMetaEvent, kMetaText, 0};
    uint32_t written = 0;
    for (; delta > kLargestDelta; delta -= kLargestDelta)
        written += SmfWriteVarLen(file, kLargestDelta) + WriteBytes(file, kEmptyText, 3);
    return written + SmfWriteVarLen(file, delta);
}

bool MessageOpen(const SmfFile* file) {
    return file->write.messageBuffer != nullptr;
}

uint32_t CloseMessage(SmfFile* file) {
    SmfWriteState& state = file->write;
    const uint32_t length = state.messageLength;
    uint32_t written = SmfWriteVarLen(file, length + 1);
    written += WriteBytes(file, state.messageBuffer.get(), length);
    SmfWriteByte(file, kMessageEnd);
    state.messageBuffer.reset();
    state.messageLength = 0;
    state.messageCapacity = 0;
    return written + 1;
}

// A system-exclusive run still gathering when something else is written is
// finished first: its packet already began in the file, and leaving it open
// would have the next event read as its bytes.
uint32_t BeginEvent(SmfFile* file, uint32_t delta) {
    const uint32_t closed = MessageOpen(file) ? CloseMessage(file) : 0;
    return closed + WriteDelta(file, delta);
}

uint32_t OpenMessage(SmfFile* file, uint32_t delta, uint8_t lead) {
    const uint32_t written = BeginEvent(file, delta);
    SmfWriteState& state = file->write;
    state.messageBuffer.reset(new (std::nothrow) uint8_t[SmfWriteState::kMessageGrowth]);
    if (state.messageBuffer == nullptr) state.failed = true;
    state.messageLength = 0;
    state.messageCapacity = state.messageBuffer ? SmfWriteState::kMessageGrowth : 0;
    SmfWriteByte(file, lead);
    return written + 1;
}

void GatherMessageByte(SmfFile* file, uint8_t byte) {
    SmfWriteState& state = file->write;
    if (state.messageBuffer == nullptr) return;
    if (state.messageLength == state.messageCapacity) {
        const uint32_t capacity = state.messageCapacity + SmfWriteState::kMessageGrowth;
        auto grown = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[capacity]);
        if (grown == nullptr) {
            state.failed = true;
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
// which reads back as the same run.
uint32_t WriteMessageByte(SmfFile* file, const MidiEvent& event) {
    if (event.data1 == kMessageStart) return OpenMessage(file, event.time, kMessageStart);
    if (event.data1 == kMessageEnd) return MessageOpen(file) ? CloseMessage(file) : 0;
    uint32_t written = 0;
    if (!MessageOpen(file)) written = OpenMessage(file, event.time, kMessageEnd);
    GatherMessageByte(file, event.data1);
    return written;
}

void StartChunk(SmfFile* file, int track) {
    SmfWriteState& state = file->write;
    state.chunkStart = state.position;
    SmfWriteChunkHeader(file, "MTrk", state.chunkStart, 0);
    // The header counts chunks in 15 bits; readers refuse a count past them.
    if (file->trackCount == INT16_MAX) state.failed = true;
    ++file->trackCount;
    if (file->trackCount > 1) file->format = 1;
    file->currentTrack = int16_t(track);
    state.lastStatus = 0;
    state.chunkByteCount = 0;
}

void FinishChunk(SmfFile* file) {
    (void)SmfWriteMeta(file, file->currentTrack, kMetaEndOfTrack, nullptr, 0);
    SmfWriteState& state = file->write;
    const uint32_t end = state.position;
    SmfWriteChunkHeader(file, "MTrk", state.chunkStart, state.chunkByteCount);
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
    if (file->write.failed) {
        (void)platform::CloseHandle(file->handle);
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
    bool whole = !file->write.failed;
    if (!platform::CloseHandle(file->handle)) whole = false;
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
    if (data == nullptr && length != 0) return -1;
    SmfBeginTrack(file, track);
    uint32_t written = BeginEvent(file, delta);
    SmfWriteByte(file, kMetaEvent);
    SmfWriteByte(file, type);
    written += 2 + SmfWriteVarLen(file, length);
    written += WriteBytes(file, data, length);
    file->write.chunkByteCount += written;
    Flush(file);
    return file->write.failed ? -1 : 0;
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
    case 0x7F: // texts and a sequencer's own data, zero-terminated
        return data == nullptr ? 0 : uint32_t(std::strlen(reinterpret_cast<const char*>(data)));
    case 0x20: // channel prefix
        return 1;
    case kMetaTempo:
        return 3;
    case 0x54: // time-code offset
        return 5;
    case 0x58: // time signature
        return 4;
    default:
        return 0;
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
    // and FF would be read back as the start of a meta event.
    if ((status >= 0x01 && status <= 0x7F) || status == kMessageEnd || status == kMetaEvent)
        return 0;
    if (status == kMessageStart) return WriteMessageByte(file, event);

    uint32_t written = BeginEvent(file, event.time);
    if (status == 0) {
        const uint8_t tempo[] = {kMetaEvent, kMetaTempo, 3, event.data1, event.data2, event.data3};
        return written + WriteBytes(file, tempo, sizeof tempo);
    }
    SmfWriteState& state = file->write;
    const uint32_t dataLength = SmfDataLength(status);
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
    // Chunk offsets and lengths are 32-bit: a file past 4 GiB cannot be whole.
    if (++state.position == 0) state.failed = true;
}

uint32_t SmfWriteVarLen(SmfFile* file, uint32_t value) {
    uint8_t groups[5];
    uint32_t count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    for (uint32_t i = count - 1; i > 0; --i) SmfWriteByte(file, groups[i] | 0x80);
    SmfWriteByte(file, groups[0]);
    return count;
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
    SmfWriteChunkHeader(file, "MThd", 0, kHeaderDataLength);
    const uint16_t format = uint16_t(file->format);
    const uint16_t trackCount = uint16_t(file->trackCount);
    SmfWriteBigEndian(file, &format, sizeof format);
    SmfWriteBigEndian(file, &trackCount, sizeof trackCount);
    SmfWriteBigEndian(file, &file->division, sizeof file->division);
}
