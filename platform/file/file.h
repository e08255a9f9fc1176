#pragma once

// The file service behind the Standard MIDI File reader and writer.

#include <cstdint>

namespace platform {

using HANDLE = intptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

inline constexpr uint32_t GENERIC_READ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t CREATE_ALWAYS = 2;
inline constexpr uint32_t OPEN_EXISTING = 3;
inline constexpr uint32_t FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr uint32_t FILE_BEGIN = 0;
inline constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

// GENERIC_READ with OPEN_EXISTING opens an existing regular file of less than
// 4 GiB, shared with other readers but not with a writer. GENERIC_WRITE with
// CREATE_ALWAYS creates a regular file or empties it, held against every other
// opener. Anything else at the path (a folder, a FIFO, a device, a socket) is
// refused at once.
HANDLE CreateFileA(const char* name, uint32_t access, uint32_t shareMode, uint32_t disposition,
                   uint32_t flags);
// Absolute positioning only (FILE_BEGIN); returns the new position or
// INVALID_SET_FILE_POINTER.
uint32_t SetFilePointer(HANDLE file, uint32_t offset, uint32_t method = FILE_BEGIN);
// Reads up to count bytes; *done says how many came (0 at the end of the file).
bool ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t* done);
// Writes all count bytes or reports failure; *done says how many were written.
bool WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t* done);
// The file's size: the low 32 bits, the high ones in *high when it is given;
// INVALID_FILE_SIZE with *high 0 on failure.
uint32_t GetFileSize(HANDLE file, uint32_t* high);
bool CloseHandle(HANDLE file);

} // namespace platform
