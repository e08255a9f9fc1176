#pragma once

// A disk that fills, for the tests of the audio file: the process's file size
// limit stands for it.

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace varnel_test {

// The process's file size limit, and the signal a write past it raises,
// until the object goes.
class FileSizeLimit {
public:
    FileSizeLimit() {
        (void)getrlimit(RLIMIT_FSIZE, &saved_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        (void)setrlimit(RLIMIT_FSIZE, &saved_);
        (void)std::signal(SIGXFSZ, signal_);
    }
    void Set(rlim_t bytes) {
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void Lift() { ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved_), 0); }

private:
    rlimit saved_{};
    void (*signal_)(int) = SIG_DFL;
};

} // namespace varnel_test
