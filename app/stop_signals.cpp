#include "app/stop_signals.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

StopSignals::StopSignals() {
    static const int processWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (processWakeFd >= 0) {
        uint64_t pending = 0;
        [[maybe_unused]] const ssize_t drained = read(processWakeFd, &pending, sizeof pending);
    }
    wakeFd_.store(processWakeFd);
    raised_.store(0);
    struct sigaction action {};
    action.sa_handler = &StopSignals::Raise;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGINT, &action, &before_[0]);
    (void)sigaction(SIGTERM, &action, &before_[1]);
}

StopSignals::~StopSignals() {
    (void)sigaction(SIGINT, &before_[0], nullptr);
    (void)sigaction(SIGTERM, &before_[1], nullptr);
}

void StopSignals::Raise(int signal) {
    raised_.store(signal);
    const int fd = wakeFd_.load();
    if (fd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

const char* SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}
