#pragma once

// A disk full past a size, with no disk to fill: while it lives, a write
// past `bytes` into any file fails (EFBIG, SIGXFSZ ignored), as on a full
// disk. For a test only: the limit holds for the whole process.

#include <csignal>
#include <cstddef>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        set_ = ::sigaction(SIGXFSZ, &ignore, &signalBefore_) == 0 &&
               ::getrlimit(RLIMIT_FSIZE, &before_) == 0;
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        set_ = set_ && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        (void)::setrlimit(RLIMIT_FSIZE, &before_);
        (void)::sigaction(SIGXFSZ, &signalBefore_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Set() const { return set_; }

private:
    rlimit before_{};
    struct sigaction signalBefore_ {};
    bool set_ = false;
};
