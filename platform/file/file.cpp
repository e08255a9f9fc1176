#include "platform/file/file.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {

namespace {

int descriptorOf(HANDLE file) {
    return file < 0 ? -1 : int(file);
}

// A file being written: its bytes go to the hidden file, which takes the
// target's name when it is whole.
struct Replacement {
    std::string hidden;
    std::string target;
    int held = -1; // the file replaced, locked against readers meanwhile
    bool failed = false;
};

class Replacements {
public:
    void add(int fd, Replacement replacement) {
        std::lock_guard lock(mutex_);
        pending_[fd] = std::move(replacement);
    }
    void fail(int fd) {
        std::lock_guard lock(mutex_);
        if (auto found = pending_.find(fd); found != pending_.end()) found->second.failed = true;
    }
    std::optional<Replacement> take(int fd) {
        std::lock_guard lock(mutex_);
        const auto found = pending_.find(fd);
        if (found == pending_.end()) return std::nullopt;
        Replacement replacement = std::move(found->second);
        pending_.erase(found);
        return replacement;
    }

private:
    std::mutex mutex_;
    std::unordered_map<int, Replacement> pending_;
};

Replacements& replacements() {
    static Replacements instance;
    return instance;
}

// Opened without waiting: a FIFO would otherwise wait for its other end (for
// ever, for a reader), and a device could wait on the device. Neither is a
// file, and both are refused. Info gets what fstat says of the file.
int openRegularFile(const char* name, int access, struct stat& info) {
    const int fd = ::open(name, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, 0) != 0) { // clears O_NONBLOCK, the only status flag set
        ::close(fd);
        return -1;
    }
    return fd;
}

// A name no other file has, beside target, made with the mode given (the
// umask applies) or the target's own.
int makeHidden(const std::string& target, std::optional<mode_t> keptMode, std::string& hidden) {
    const size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // Room for the dot and the suffix within a name's 255 bytes.
    const std::string base = target.substr(slash == std::string::npos ? 0 : slash + 1, 200);
    static std::atomic<uint32_t> made{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        hidden = folder + "." + base + "." + std::to_string(::getpid()) + "-" +
                 std::to_string(made.fetch_add(1));
        const int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (keptMode) (void)::fchmod(fd, *keptMode);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

HANDLE openForReplacing(const char* name) {
    Replacement replacement;
    replacement.target = name;
    std::optional<mode_t> keptMode;
    struct stat link {};
    if (::lstat(name, &link) == 0) {
        if (S_ISLNK(link.st_mode)) {
            const std::unique_ptr<char, decltype(&std::free)> real(::realpath(name, nullptr),
                                                                   &std::free);
            if (!real) return INVALID_HANDLE_VALUE;
            replacement.target = real.get();
        }
        // Held as a writer holds it, so that no reader takes it meanwhile.
        struct stat info {};
        replacement.held = openRegularFile(replacement.target.c_str(), O_WRONLY, info);
        if (replacement.held < 0 || ::flock(replacement.held, LOCK_EX | LOCK_NB) != 0) {
            if (replacement.held >= 0) ::close(replacement.held);
            return INVALID_HANDLE_VALUE;
        }
        keptMode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return INVALID_HANDLE_VALUE;
    }
    const int fd = makeHidden(replacement.target, keptMode, replacement.hidden);
    if (fd < 0) {
        if (replacement.held >= 0) ::close(replacement.held);
        return INVALID_HANDLE_VALUE;
    }
    replacements().add(fd, std::move(replacement));
    return fd;
}

// The hidden file takes the target's name only when whole and on the disk.
bool finishReplacement(int fd, const Replacement& replacement, bool keep) {
    bool whole = keep && !replacement.failed && ::fsync(fd) == 0;
    if (::close(fd) != 0) whole = false;
    if (whole && ::rename(replacement.hidden.c_str(), replacement.target.c_str()) != 0)
        whole = false;
    if (!whole) (void)::unlink(replacement.hidden.c_str());
    if (replacement.held >= 0) ::close(replacement.held);
    return whole;
}

} // namespace

HANDLE CreateFileA(const char* name, uint32_t access, uint32_t shareMode, uint32_t disposition,
                   uint32_t flags) {
    if (name == nullptr) return INVALID_HANDLE_VALUE;
    if (access == GENERIC_WRITE && disposition == CREATE_ALWAYS) return openForReplacing(name);
    if (access != GENERIC_READ || disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;

    struct stat info {};
    const int fd = openRegularFile(name, O_RDONLY, info);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    // Offsets here are 32-bit: a file of 4 GiB or more cannot be read whole.
    if (uint64_t(info.st_size) > UINT32_MAX) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Readers share the file with readers only; a writer holds it alone.
    const bool shareWithReaders = (shareMode & FILE_SHARE_READ) != 0;
    if (::flock(fd, (shareWithReaders ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    if ((flags & FILE_FLAG_RANDOM_ACCESS) != 0) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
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
    if (total != count) replacements().fail(fd);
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
    if (fd < 0) return false;
    if (const auto replacement = replacements().take(fd)) {
        return finishReplacement(fd, *replacement, true);
    }
    return ::close(fd) == 0;
}

void DiscardFile(HANDLE file) {
    const int fd = descriptorOf(file);
    if (fd < 0) return;
    if (const auto replacement = replacements().take(fd)) {
        (void)finishReplacement(fd, *replacement, false);
    } else {
        ::close(fd);
    }
}

} // namespace platform
