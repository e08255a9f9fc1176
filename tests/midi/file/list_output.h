#pragma once

#include "midi/file/song_loader.h"
#include "midi/file/song_track.h"
#include "midi/file/track_output.h"

#include <algorithm>
#include <vector>

// An output wrapper's side of the song tracks: the tracks attached to it, in
// order, and the resolutions it was handed.
class ListOutput : public CTrackOutput {
public:
    void Add(CSongTrack* track) {
        tracks.push_back(track);
        track->SetOutput(this);
    }
    TrackAttach Attach() {
        return [this](CSongTrack* track) { Add(track); };
    }
    bool RemoveTrack(CSongTrack* track) override {
        const auto found = std::find(tracks.begin(), tracks.end(), track);
        if (found == tracks.end()) return false;
        tracks.erase(found);
        return true;
    }
    void SetSongResolution(uint16_t division) override { resolutions.push_back(division); }

    std::vector<CSongTrack*> tracks;
    std::vector<uint16_t> resolutions;
};
