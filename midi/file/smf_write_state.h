#pragma once

#include <cstdint>
#include <memory>

// Why a file being written is not what was written to it; the first one
// stays.
enum class SmfWriteFault : uint8_t {
    none,
    // The file did not take it whole: a full disk, a file past 4 GiB, more
    // track chunks than the header can count, or memory that could not be had.
    notWritten,
    // The data of a meta or system-exclusive event holds the bytes of a
    // track chunk's tag, which every reader that searches for the tag would
    // take as the start of another track. Nothing of the event was written
    // where it could be refused first.
    spellsTrackTag,
};

// The part of an SmfFile that only a file open for writing uses: the open track
// chunk, running status, the system-exclusive run being gathered, the block of
// bytes not yet handed to the file, and whether any write has failed.
struct SmfWriteState {
    static constexpr uint32_t kBlockSize = 8192;
    static constexpr uint32_t kMessageGrowth = 1024;

    uint32_t chunkStart = 0; // offset of the open chunk's header; 0 before the first
    uint32_t chunkByteCount = 0;
    uint8_t lastStatus = 0;
    uint32_t messageLength = 0;
    uint32_t messageCapacity = 0;
    std::unique_ptr<uint8_t[]> messageBuffer; // set while a run is open
    // Deltas of events left out, carried on to the next event written.
    uint64_t pendingDelta = 0;
    // The last four bytes of the open chunk's data, the latest lowest.
    uint32_t recent = 0;

    uint32_t position = 0; // file offset of the next byte written
    uint32_t blockCount = 0;
    std::unique_ptr<uint8_t[]> block; // kBlockSize bytes
    SmfWriteFault fault = SmfWriteFault::none;

    bool Failed() const { return fault != SmfWriteFault::none; }
    void Fail(SmfWriteFault why) {
        if (fault == SmfWriteFault::none) fault = why;
    }
};
