#pragma once

#include "midi/file/song_file.h"
#include "midi/file/song_track.h"

#include <functional>
#include <memory>
#include <vector>

enum class SongLoadResult {
    cannotOpen, // the path cannot be opened for reading
    notASong,   // readable, but not a Standard MIDI File that loads
    loaded,
};

// A song's tracks in the order of its track chunks. Their owner destroys them
// before the file they are attached to.
using SongTracks = std::vector<std::unique_ptr<CSongTrack>>;

// Destroys the tracks newest first: each leaves the end of its file's and its
// output's lists, where nothing is left to move, so a song of thousands of
// tracks goes at once.
void ReleaseTracks(SongTracks& tracks);

// Attaches a new track to the output it is to play through. It runs before the
// song is read, so that the output's clock gets the song's resolution.
using TrackAttach = std::function<void(CSongTrack*)>;

// Loads a song the way the song document does: destroys the old tracks, opens
// the file for reading, makes one track per track chunk, attaches each to the
// file and then through attach, and reads them all.
// - cannotOpen: file and tracks are left as they were.
// - notASong: the file was refused, or its load was cut short (more events
//   than its budget allows, or memory that could not be had); no tracks are
//   left and the file is closed.
// - loaded: every track is filled, with its name, and the file stays open.
[[nodiscard]] SongLoadResult LoadSong(CSongFile& file, const char* path, SongTracks& tracks,
                                      const TrackAttach& attach = {});
