#include "platform/file/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

int descriptorOf(HANDLE file) {
    return file < 0 ? -1 : int(file);
}

} // namespace

HANDLE CreateFileA(const char* name, uint32_t access, uint32_t shareMode, uint32_t disposition,
                   uint32_t flags) {
    if (name == nullptr) return INVALID_HANDLE_VALUE;
    const bool reading = access == GENERIC_READ && disposition == OPEN_EXISTING;
    const bool writing = access == GENERIC_WRITE && disposition == CREATE_ALWAYS;
    if (!reading && !writing) return INVALID_HANDLE_VALUE;

    // Opened without waiting: a FIFO would otherwise wait for its other end
    // (forever, for a reader), and a device could wait on the device. Neither
    // is a file, and both are refused below.
    const int fd = reading
                       ? ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                       : ::open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return INVALID_HANDLE_VALUE;

    // Offsets here are 32-bit: a file of 4 GiB or more cannot be read whole.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        (reading && uint64_t(info.st_size) > UINT32_MAX) ||
        ::fcntl(fd, F_SETFL, 0) != 0) { // clears O_NONBLOCK, the only status flag set
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Readers share the file with readers only; a writer holds it alone. The
    // lock is taken before a writer empties the file, so a file being read is
    // never cut short underneath its reader.
    const bool shareWithReaders = reading && (shareMode & FILE_SHARE_READ) != 0;
    if (::flock(fd, (shareWithReaders ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 ||
        (writing && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    if (reading && (flags & FILE_FLAG_RANDOM_ACCESS) != 0)
        (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return fd;
}

uint32_t SetFilePointer(HANDLE file, uint32_t offset, uint32_t method) {
    const int fd = descriptorOf(file);
    if (fd < 0 || method != FILE_BEGIN) return INVALID_SET_FILE_POINTER;
    if (::lseek(fd, off_t(offset), SEEK_SET) < 0) return INVALID_SET_FILE_POINTER;
    return offset;
}

bool ReadFile(HANDLE file, void* buffer, uint32_t count, uint32_t* done) {
    if (done != nullptr) *done = 0;
    const int fd = descriptorOf(file);
    if (fd < 0 || buffer == nullptr) return false;
    uint32_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        total += uint32_t(n);
    }
    if (done != nullptr) *done = total;
    return true;
}

bool WriteFile(HANDLE file, const void* buffer, uint32_t count, uint32_t* done) {
    if (done != nullptr) *done = 0;
    const int fd = descriptorOf(file);
    if (fd < 0 || (buffer == nullptr && count != 0)) return false;
    uint32_t total = 0;
    while (total < count) {
        const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += uint32_t(n);
    }
    if (done != nullptr) *done = total;
    return total == count;
}

uint32_t GetFileSize(HANDLE file, uint32_t* high) {
    if (high != nullptr) *high = 0;
    struct stat info {};
    const int fd = descriptorOf(file);
    if (fd < 0 || ::fstat(fd, &info) != 0) return INVALID_FILE_SIZE;
    const uint64_t size = uint64_t(info.st_size);
    if (high != nullptr) *high = uint32_t(size >> 32);
    return uint32_t(size);
}

bool CloseHandle(HANDLE file) {
    const int fd = descriptorOf(file);
    return fd >= 0 && ::close(fd) == 0;
}

} // namespace platform
