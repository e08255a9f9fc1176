#pragma once

#include "midi/file/smf_write_state.h"
#include "midi/file/song_track.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>

struct SmfFile;

// A Standard MIDI File and the song tracks attached to it: place i in the list
// is read from the file's track chunk i.
class CSongFile {
public:
    CSongFile() = default;
    virtual ~CSongFile();
    CSongFile(const CSongFile&) = delete;
    CSongFile& operator=(const CSongFile&) = delete;

    // Closes first. For reading, the format then holds the file's format (2 as
    // 1) and the track count the tracks the file holds.
    bool Open(const char* name, char mode, int32_t format);
    // Closes first, then reads through reader, a file SmfOpen opened for
    // reading, which it then owns; false, with nothing open, when there is
    // none.
    bool OpenReader(SmfFile* reader);
    // Takes every track out of the list; the tracks keep their events. False
    // when a file being written did not reach the disk whole.
    bool Close();
    bool IsOpen() const { return open_ != 0; }
    bool IsOpenForReading() const { return open_ != 0 && mode_ == 'r'; }
    int32_t GetTrackCount() const { return trackCount_; }
    int32_t GetFormat() const { return format_; }
    // The format the open file's header gives (2 as 1), which attaching a
    // second track does not change; 0 when none is open for reading.
    int32_t GetFileFormat() const;
    // Ticks per quarter note of the open file; 0 when none is open for reading.
    uint16_t GetDivision() const;
    // The bytes of the file open for reading where it was read whole when it
    // was opened (up to a megabyte); none otherwise.
    std::span<const uint8_t> GetWholeFile() const;

    // The events a load of the open file may read in all, over every track:
    // 16 per byte of the file and a million more; 0 when none is open for
    // reading.
    uint64_t GetEventBudget() const;
    // The most room the track at place in the open file can need: as many
    // events as its chunk has bytes (an event takes at least one), but at
    // most a million, and, where the file declares so many tracks that their
    // room would pass what its size can fill (an event per byte, and the
    // budget's million), no more than its share of that; 0 when none is open
    // for reading or the file holds no such track.
    uint32_t GetTrackRoom(int place) const;
    // The room a track made to be read from place starts with: its room
    // where that is more than an array holds on the heap (a mapping, whose
    // pages cost nothing until written), otherwise a slot for every third
    // byte of its chunk: read, the track's array then holds its events and
    // no more.
    uint32_t GetFirstRoom(int place) const;

    // Fills the track from its chunk; true when at least one event came.
    virtual bool ReadTrack(CSongTrack* track);
    // Writes the track, after its name when it has one, as a chunk of its
    // own; false when the file is not open for writing, the track is not
    // attached, or any write of the file has failed.
    virtual bool WriteTrack(CSongTrack* track);
    // Fills every attached track, then hands the division to the first
    // track's output. False, with the tracks part read, when no file is open
    // for reading, no track is attached, or the load was cut short: the
    // tracks hold more events than the budget allows, or a track's array
    // could not grow. Such a file is as broken as one that does not open.
    bool ReadAll();
    // The data of the track's next meta event of type, followed by a zero
    // byte, and its length without the zero; the event's absolute time, or -1
    // (data left alone) when there is none.
    int32_t FindMeta(CSongTrack* track, int type, std::unique_ptr<uint8_t[]>& data,
                     uint32_t& length);

    // Writes a meta event into the track's chunk; false as WriteTrack.
    [[nodiscard]] bool WriteMeta(CSongTrack* track, uint8_t type, const uint8_t* data,
                                 uint32_t delta);
    // Why the file open for writing is not what was written to it, once a
    // write has failed.
    SmfWriteFault GetWriteFault() const;

    void AddTrack(CSongTrack* track) { InsertTrack(track, -1); }
    // index -1 (or any index past the list) appends. The track leaves the
    // list of the file it was attached to before.
    void InsertTrack(CSongTrack* track, int index);
    bool RemoveTrack(CSongTrack* track);
    int32_t GetAttachedCount() const { return int32_t(tracks_.size()); }
    CSongTrack* GetTrack(int place) const;

protected:
    // The track's place in the list, or -1.
    int PlaceOf(const CSongTrack* track) const;

    SmfFile* reader_ = nullptr;
    int32_t open_ = 0;
    char mode_ = 0;
    int32_t format_ = 0;
    int32_t trackCount_ = 0;

private:
    // Holds the file just opened, or none, while the object is closed; true
    // when there is one.
    bool Take(SmfFile* opened, char mode, int32_t format, int32_t trackCount);

    uint64_t eventsLeft_ = 0; // of the budget, for the rest of this read
    bool cutShort_ = false;
    // A deque: the document takes its tracks out from the front, and a song
    // may have thousands.
    std::deque<CSongTrack*> tracks_;
    // Where the last track looked up stood: tracks are mostly looked up in
    // turn, forwards or backwards.
    mutable size_t placeHint_ = 0;
};
