/*
 * Collects blocked stop signals through a signalfd and can later end the process by one of them.
 * StopSet is the one list behind both the mask and the descriptor, so what is read is also what is
 * blocked. RaiseAgain() comes last, as it does not return.
 */
#include "app/stop_signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void BlockStopSignals() {
    const sigset_t set = StopSet();
    (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals() {
    // A signalfd reads only what the reading thread blocks.
    BlockStopSignals();
    const sigset_t set = StopSet();
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) ::close(fd_);
}

int StopSignals::Raised() {
    signalfd_siginfo info{};
    while (fd_ >= 0 && ::read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
        // Drains all that wait but keeps the first one read until Forget().
        if (raised_ == 0) raised_ = int(info.ssi_signo);
    }
    return raised_;
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGTERM";
    }
}

void RaiseAgain(int signal) {
    std::fflush(nullptr);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // Pending, it is delivered as soon as it is unblocked.
    (void)raise(signal);
    (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Should the process still run, it exits with 128 + 2 = 130 for SIGINT.
    std::_Exit(128 + signal);
}
