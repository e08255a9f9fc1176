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
// CREATE_ALWAYS makes a new file at the name, or one that replaces the
// regular file there (the file a symbolic link leads to), held against every
// other opener meanwhile. Anything else at the path (a folder, a FIFO, a
// device, a socket, a link to nothing) is refused at once.
//
// What is written goes to a hidden file beside the one it replaces, and
// takes its name only when CloseHandle finds every write whole and on the
// disk: a full disk, a failed write or DiscardFile leave the file at the
// name as it was, and remove the hidden one. A file that is replaced keeps
// its permissions; a link to it elsewhere keeps the old contents.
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
// A file being written takes its name here, when every write was whole;
// false when it did not.
bool CloseHandle(HANDLE file);
// A file being written is closed and what was written thrown away.
void DiscardFile(HANDLE file);

} // namespace platform
