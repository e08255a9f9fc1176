#pragma once

// SIGINT, SIGTERM and SIGHUP: how Ctrl+C, kill and a closing terminal or ssh
// session end the player. main() blocks them before any thread starts, and
// every thread inherits the mask, so no JACK, audio or MIDI thread is ever
// interrupted by one. They wait, pending, until the thread that ends the run
// reads them from a signalfd: the headless loop, or the window's event loop.
// After its clean stop the process ends by the same signal, so that a shell
// sees 130, 143 or 129 and a loop over songs stops.

// At the start of main, before any thread: the calling thread blocks the
// stop signals, and every thread it starts after inherits that.
void BlockStopSignals();

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable while a stop signal waits; -1 when none could be had.
    int Fd() const { return fd_; }
    // The first stop signal that came, taking any that wait; 0 while none.
    int Raised();
    // The run goes on after all (the performer kept the window open).
    void Forget() { raised_ = 0; }

private:
    int fd_ = -1;
    int raised_ = 0;
};

// "SIGINT", "SIGTERM" or "SIGHUP".
[[nodiscard]] const char* SignalName(int signal);

// The process ends by signal, as it would have without the clean stop.
[[noreturn]] void RaiseAgain(int signal);
