#pragma once

#include "midi/file/song_file.h"
#include "midi/file/song_track.h"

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
    bool opened = false;
    int32_t formatAfterOpen = 0;
    std::vector<std::unique_ptr<CSongTrack>> tracks;

    explicit LoadedSong(const char* path) {
        opened = file.Open(path, 'r', 1);
        formatAfterOpen = file.GetFormat();
        for (int32_t i = 0; i < file.GetTrackCount(); ++i) {
            tracks.push_back(std::make_unique<CSongTrack>());
            file.AddTrack(tracks.back().get());
        }
        if (opened) (void)file.ReadAll();
    }
    // Tracks go before the file, as in the document.
    ~LoadedSong() { tracks.clear(); }

    std::vector<std::string> Events(size_t track) const { return EventTexts(*tracks.at(track)); }
};
