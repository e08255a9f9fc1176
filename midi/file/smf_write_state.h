#pragma once

#include <cstdint>
#include <memory>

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

    uint32_t position = 0; // file offset of the next byte written
    uint32_t blockCount = 0;
    std::unique_ptr<uint8_t[]> block; // kBlockSize bytes
    // Once set, the file on disk is not what was written to it.
    bool failed = false;
};
