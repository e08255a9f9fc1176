#pragma once

#include <cstdint>

class CSongTrack;

// What a song track needs from the output it is played through. The output
// wrapper implements it, so tracks and files do not depend on its code.
class CTrackOutput {
public:
    // Takes the track out of the output's list; false if it was not in it.
    virtual bool RemoveTrack(CSongTrack* track) = 0;
    // Hands the song's ticks per quarter note on to the output's clock, if any.
    virtual void SetSongResolution(uint16_t division) = 0;

protected:
    ~CTrackOutput() = default;
};
