#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Writes one line per message the output device received, and the lines of
// the events the player handles, each stamped with the step and the song
// position after it.
struct SimShown {
    bool timingClock = false;
    bool times = false;
};

class SimOutput {
public:
    SimOutput(uint32_t outputDevice, SimShown shown, std::FILE* stream)
        : device_(outputDevice), shown_(shown), stream_(stream) {}

    void SetStep(uint32_t step, uint32_t songPosition) {
        step_ = step;
        songPosition_ = songPosition;
    }
    // Forgets what the device received so far.
    void Discard();
    // Everything the device received since the last call, then its resets.
    void FlushReceived();
    void Note(const std::string& text);

private:
    void Line(const std::string& text);

    uint32_t device_;
    SimShown shown_;
    std::FILE* stream_;
    uint32_t step_ = 0;
    uint32_t songPosition_ = 0;
    unsigned resetsSeen_ = 0;
};
