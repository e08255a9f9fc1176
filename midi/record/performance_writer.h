#pragma once

#include "midi/record/performance_take.h"

enum class PerformanceWriteResult {
    written,
    cannotCreate, // the file could not be created
    writeFailed,  // it was created, but not all of it reached the disk
};

// Writes a take as a Standard MIDI File of format 1 through the song file's
// writer: a track named "Tempo" with the take's starting tempo, the tempo
// events and the system-exclusive messages, then one track per channel that
// sent anything, named "Channel N", in channel order. Song times become the
// writer's 480 ticks per quarter note, each from its own song time, so no
// rounding adds up over the song; a note still sounding when the take ended
// gets its note-off then, and every track ends then (its End of Track). System messages other than
// system exclusive (0xF1 and up) have no place in a song file and are left out. User-interface
// thread.
[[nodiscard]] PerformanceWriteResult WritePerformance(const PerformanceTake& take,
                                                      const char* path);
