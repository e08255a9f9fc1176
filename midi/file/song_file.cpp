#include "midi/file/song_file.h"

#include "midi/file/smf_file.h"
#include "midi/file/track_output.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kReadStep = 8192;
// A stored event takes at least one byte of its track, and the tracks of a
// well-formed file do not share bytes: no such file comes near this many.
constexpr uint32_t kEventsPerByte = 16;
constexpr uint32_t kEventsBeyond = 1000000;
// The most room a track starts with; a track holding more grows as it reads.
constexpr uint32_t kLargestFirstRoom = 1u << 20;
// Most events take three bytes or more (a delta and two data bytes), so a
// track made to be read on the heap starts with a slot for every third byte
// of its chunk, and only a track denser than that grows as it reads.
constexpr uint32_t kBytesPerFirstSlot = 3;

} // namespace

CSongFile::~CSongFile() {
    (void)Close();
    // Tracks attached while no file was open stay listed; they must not reach
    // this object once it is gone.
    for (CSongTrack* track : tracks_) track->ReleaseFile(this);
}

bool CSongFile::Open(const char* name, char mode, int32_t format) {
    (void)Close();
    int16_t fileFormat = int16_t(format);
    int16_t trackCount = 0;
    SmfFile* opened = SmfOpen(name, &fileFormat, mode, &trackCount);
    return Take(opened, mode, fileFormat, trackCount);
}

bool CSongFile::OpenReader(SmfFile* reader) {
    (void)Close();
    return reader != nullptr ? Take(reader, 'r', reader->format, reader->trackCount)
                             : Take(nullptr, 'r', 0, 0);
}

bool CSongFile::Take(SmfFile* opened, char mode, int32_t format, int32_t trackCount) {
    mode_ = mode;
    format_ = format;
    reader_ = opened;
    if (reader_ != nullptr) {
        open_ = 1;
        trackCount_ = trackCount;
    }
    eventsLeft_ = GetEventBudget();
    cutShort_ = false;
    return open_ != 0;
}

bool CSongFile::Close() {
    bool whole = true;
    if (open_ != 0) {
        whole = SmfClose(reader_);
        reader_ = nullptr;
        while (!tracks_.empty()) {
            CSongTrack* track = tracks_.front();
            track->ReleaseFile(this);
            RemoveTrack(track);
        }
        trackCount_ = 0;
    }
    open_ = 0;
    return whole;
}

int32_t CSongFile::GetFileFormat() const {
    return IsOpenForReading() ? reader_->format : 0;
}

uint16_t CSongFile::GetDivision() const {
    return IsOpenForReading() ? SmfGetDivision(reader_) : 0;
}

std::span<const uint8_t> CSongFile::GetWholeFile() const {
    if (!IsOpenForReading() || reader_->wholeFile == nullptr) return {};
    return {reader_->wholeFile.get(), reader_->size};
}

uint64_t CSongFile::GetEventBudget() const {
    return IsOpenForReading() ? uint64_t(kEventsPerByte) * reader_->size + kEventsBeyond : 0;
}

uint32_t CSongFile::GetTrackRoom(int place) const {
    if (!IsOpenForReading() || place < 0 || place >= trackCount_) return 0;
    const uint64_t fill = (uint64_t(reader_->size) + kEventsBeyond) / uint32_t(trackCount_);
    const uint64_t chunk = uint64_t(reader_->cursors[place].reach) + 1;
    return uint32_t(std::min<uint64_t>({kLargestFirstRoom, fill, chunk}));
}

uint32_t CSongFile::GetFirstRoom(int place) const {
    const uint32_t room = GetTrackRoom(place);
    return room > EventArray::kHeapSlots ? room : std::max<uint32_t>(1, room / kBytesPerFirstSlot);
}

bool CSongFile::ReadTrack(CSongTrack* track) {
    const int place = PlaceOf(track);
    if (!IsOpenForReading() || place < 0 || place >= trackCount_) return false;
    // A track made with less room than its chunk can fill, where that room
    // would lie on the heap, grows as it reads if it must and then gives back
    // what it did not fill: read at the heap's top, its array grows and
    // shrinks in place, and the next track's array begins right after it.
    const uint32_t room = GetTrackRoom(place);
    const bool fitted = track->GetCapacity() < room && room <= EventArray::kHeapSlots;
    uint32_t count = 0;
    for (;;) {
        // A full array doubles; one that cannot grow cuts the load short.
        const uint32_t capacity = track->GetCapacity();
        if (count == capacity &&
            (capacity > UINT32_MAX - count || !track->Reserve(capacity + count))) {
            cutShort_ = true;
            break;
        }
        // One event past what the budget leaves shows a track that goes on
        // beyond it.
        const uint32_t step = uint32_t(
            std::min<uint64_t>({kReadStep, track->GetCapacity() - count, eventsLeft_ + 1}));
        const uint32_t read = SmfReadEvents(reader_, place, track->EventSlots() + count, step);
        if (read > eventsLeft_) {
            cutShort_ = true;
            break;
        }
        eventsLeft_ -= read;
        count += read;
        if (read < step) break; // the end of the track
    }
    if (fitted) track->Shrink(count);
    if (!cutShort_) (void)track->GetName();
    // Without memory for its buffers the reader stopped short of the file's end.
    if (reader_->memoryShort) cutShort_ = true;
    track->SetCount(count);
    return count > 0;
}

bool CSongFile::ReadAll() {
    if (!IsOpenForReading() || tracks_.empty()) return false;
    SmfRewind(reader_);
    eventsLeft_ = GetEventBudget();
    cutShort_ = false;
    for (CSongTrack* track : tracks_) {
        track->SetCount(0);
        (void)ReadTrack(track);
        if (cutShort_) return false;
    }
    if (CTrackOutput* output = tracks_.front()->GetOutput())
        output->SetSongResolution(SmfGetDivision(reader_));
    return true;
}

int32_t CSongFile::FindMeta(CSongTrack* track, int type, std::unique_ptr<uint8_t[]>& data,
                            uint32_t& length) {
    length = 0;
    const int place = PlaceOf(track);
    if (!IsOpenForReading() || place < 0) return -1;
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    const int32_t time = SmfFindMeta(reader_, place, type, &bytes, &n);
    if (time == -1) return -1;
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size_t(n) + 1]);
    if (copy == nullptr) return -1;
    if (n != 0) std::memcpy(copy.get(), bytes, n);
    copy[n] = 0;
    data = std::move(copy);
    length = n;
    return time;
}

void CSongFile::InsertTrack(CSongTrack* track, int index) {
    // A track belongs to one file at a time: left in its old file's list, it
    // would be reached from there after it is gone.
    if (CSongFile* previous = track->GetFile()) previous->RemoveTrack(track);
    if (!tracks_.empty()) format_ = 1;
    if (index < 0 || size_t(index) > tracks_.size()) index = int(tracks_.size());
    tracks_.insert(tracks_.begin() + index, track);
    track->SetFile(this);
}

bool CSongFile::RemoveTrack(CSongTrack* track) {
    const int place = PlaceOf(track);
    if (place < 0) return false;
    tracks_.erase(tracks_.begin() + place);
    if (tracks_.empty()) tracks_.shrink_to_fit();
    placeHint_ = size_t(place);
    return true;
}

CSongTrack* CSongFile::GetTrack(int place) const {
    return place >= 0 && size_t(place) < tracks_.size() ? tracks_[size_t(place)] : nullptr;
}

int CSongFile::PlaceOf(const CSongTrack* track) const {
    for (const size_t place : {placeHint_, placeHint_ + 1, placeHint_ - 1}) {
        if (place < tracks_.size() && tracks_[place] == track) {
            placeHint_ = place;
            return int(place);
        }
    }
    const auto found = std::find(tracks_.begin(), tracks_.end(), track);
    if (found == tracks_.end()) return -1;
    placeHint_ = size_t(found - tracks_.begin());
    return int(placeHint_);
}
