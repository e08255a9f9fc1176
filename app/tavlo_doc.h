#pragma once

// The song document: the loaded song's file and tracks, each track attached
// to the player's output, its times and bars, and the allowed time shift of
// solo notes.

#include "midi/file/song_file.h"
#include "midi/file/song_loader.h"
#include "midi/song/song_channels.h"
#include "midi/song/song_meters.h"
#include "midi/song/song_tempo_map.h"
#include "platform/framework/document.h"

#include <cstdint>
#include <memory>
#include <optional>

class CPlayer;

class CTavloDoc : public framework::CDocument {
public:
    static constexpr uint16_t kDefaultShiftPercent = 100;


    explicit CTavloDoc(uint16_t shiftPercent = kDefaultShiftPercent)
        : shiftPercent_(shiftPercent) {}
    // The tracks go first: each leaves the file and the output as it goes.
    ~CTavloDoc() override;

    // A file that is no song is refused as one that cannot be opened is:
    // the song loaded before stays, and plays on if it plays.
    bool OnOpenDocument(const QString& path) override;
    // The view's take, which the window would drop as it closes.
    bool SaveModified() override;
    // Replaces the song with the file's once the whole file has been read,
    // its tracks attached to the player's output; a playing song stops
    // then. For a file that cannot be opened or is no song, the song and
    // the player stay as they were.
    [[nodiscard]] SongLoadResult Load(const char* path, CPlayer& player);

    bool HasSong() const { return songFile_ != nullptr; }
    // Why the player cannot play the loaded song, which `name` names, in the
    // status line's words; empty when it can (or there is no song).
    [[nodiscard]] QString WhyUnplayable(const CPlayer& player, const QString& name) const;
    int32_t GetTrackCount() const { return int32_t(tracks_.size()); }
    CSongTrack* GetTrack(int32_t place) const { return tracks_.at(size_t(place)).get(); }
    uint64_t GetEventCount() const;
    bool HasEvents() const { return GetEventCount() > 0; }
    // Ticks per quarter note of the loaded song; 0 with none.
    uint16_t GetDivision() const { return songFile_ ? songFile_->GetDivision() : 0; }
    // What the loaded song plays on each channel, and its times; null with no
    // song.
    const SongChannels* GetChannels() const { return channels_ ? &*channels_ : nullptr; }
    const SongTempoMap* GetTempoMap() const { return tempoMap_ ? &*tempoMap_ : nullptr; }
    const SongMeters* GetMeters() const { return meters_ ? &*meters_ : nullptr; }
    const SongTracks& GetTracks() const { return tracks_; }
    uint16_t GetShiftPercent() const { return shiftPercent_; }
    void SetShiftPercent(uint16_t percent) { shiftPercent_ = percent; }

private:
    SongTracks tracks_;
    // Open for reading while its tracks are loaded; null with no song.
    std::unique_ptr<CSongFile> songFile_;
    uint16_t shiftPercent_ = kDefaultShiftPercent;
    std::optional<SongChannels> channels_;
    std::optional<SongTempoMap> tempoMap_;
    std::optional<SongMeters> meters_;
};
