/*
 * Holds a track's events and its links to a file and an output. Destruction takes the track out of
 * both lists, so neither is left pointing to it. Stored times are deltas; absolute times are
 * summed on request.
 */
#include "midi/file/song_track.h"

#include "midi/file/smf_file.h"
#include "midi/file/song_file.h"
#include "midi/file/track_output.h"

#include <cstring>

CSongTrack::CSongTrack(uint32_t capacity) : events_(capacity) {}

CSongTrack::~CSongTrack() {
    Detach();
}

void CSongTrack::ReleaseFile(const CSongFile* file) {
    if (file_ == file) file_ = nullptr;
}

void CSongTrack::ReleaseOutput(const CTrackOutput* output) {
    if (output_ == output) output_ = nullptr;
}

void CSongTrack::Detach() {
    if (file_ != nullptr) {
        file_->RemoveTrack(this);
        file_ = nullptr;
    }
    if (output_ != nullptr) {
        output_->RemoveTrack(this);
        output_ = nullptr;
    }
}

const char* CSongTrack::GetName() {
    // FindMeta leaves name_ alone when it finds nothing, so a nameless track is searched again on
    // each call.
    if (name_ == nullptr && file_ != nullptr && file_->IsOpenForReading()) {
        uint32_t length = 0;
        (void)file_->FindMeta(this, kMetaTrackName, name_, length);
    }
    return reinterpret_cast<const char*>(name_.get());
}

std::unique_ptr<MidiEvent[]> CSongTrack::CopyEvents(uint32_t first, uint32_t& count) const {
    if (first >= count_ || count == 0) {
        count = 0;
        return nullptr;
    }
    // first is below count_ here, so the subtraction cannot wrap: 10 events, first 7 and count 5
    // give 3.
    const uint32_t n = count < count_ - first ? count : count_ - first;
    count = n;
    std::unique_ptr<MidiEvent[]> copy(new MidiEvent[n]);
    std::memcpy(copy.get(), events_.Slots() + first, n * sizeof(MidiEvent));
    // With deltas 10, 5, 20 and first 1, the copy's times become 15 and 35.
    copy[0].time = GetEventTime(first);
    for (uint32_t i = 1; i < n; ++i) copy[i].time += copy[i - 1].time;
    return copy;
}

uint32_t CSongTrack::GetEventTime(uint32_t index) const {
    if (index >= count_) return 0;
    uint32_t time = 0;
    for (uint32_t i = 0; i <= index; ++i) time += events_.Slots()[i].time;
    return time;
}

bool CSongTrack::Reserve(uint32_t capacity) {
    return events_.Grow(capacity);
}
