#pragma once

#include "midi/file/song_loader.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// "DELTA SS D1 D2 D3", the way smfdump prints an event.
inline std::string EventText(const MidiEvent& event) {
    char text[32];
    std::snprintf(text, sizeof text, "%u %02x %02x %02x %02x", event.time, event.status,
                  event.data1, event.data2, event.data3);
    return text;
}

inline std::vector<std::string> EventTexts(const CSongTrack& track) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < track.GetCount(); ++i)
        texts.push_back(EventText(track.GetEvents()[i]));
    return texts;
}

// A file loaded the way the song document loads it.
struct LoadedSong {
    CSongFile file;
    SongTracks tracks; // destroyed before the file, as in the document
    SongLoadResult result;
    bool opened;

    explicit LoadedSong(const char* path)
        : result(LoadSong(file, path, tracks)), opened(result == SongLoadResult::loaded) {}

    std::vector<std::string> Events(size_t track) const { return EventTexts(*tracks.at(track)); }
};
