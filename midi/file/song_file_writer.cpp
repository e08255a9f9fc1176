/*
 * Writes attached tracks and single meta events into a file open in mode 'w', with a track's place
 * in the list as its track number. Otherwise the calls write nothing and return false.
 */
#include "midi/file/smf_file.h"
#include "midi/file/smf_writer.h"
#include "midi/file/song_file.h"

bool CSongFile::WriteTrack(CSongTrack* track) {
    const int place = PlaceOf(track);
    if (!open_ || mode_ != 'w' || place < 0) return false;
    // Only a name fetched while the track was read from a file is at hand here.
    if (const char* name = track->GetName()) {
        if (!WriteMeta(track, kMetaTrackName, reinterpret_cast<const uint8_t*>(name), 0))
            return false;
    }
    const uint32_t count = track->GetCount();
    // An empty track passes as 0 == 0, and the returned count does not reveal a failed write, so
    // the fault state is checked too.
    return SmfWriteEvents(reader_, place, track->GetEvents(), count) == count &&
           !reader_->write.Failed();
}

bool CSongFile::WriteMeta(CSongTrack* track, uint8_t type, const uint8_t* data, uint32_t delta) {
    const int place = PlaceOf(track);
    if (!open_ || mode_ != 'w' || place < 0) return false;
    return SmfWriteMeta(reader_, place, type, data, delta) == 0;
}

SmfWriteFault CSongFile::GetWriteFault() const {
    return open_ && mode_ == 'w' ? reader_->write.fault : SmfWriteFault::none;
}
