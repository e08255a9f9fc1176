#include "midi/file/song_track.h"

#include "midi/file/smf_file.h"
#include "midi/file/song_file.h"
#include "midi/file/track_output.h"

#include <cstring>
#include <new>
#include <sys/mman.h>

// The event array lives in its own anonymous mapping: its slots start as zero
// pages that take no memory until the reader writes them, so the doubling
// growth costs address space rather than resident memory, and growing moves
// pages instead of copying and zeroing them.
namespace {

size_t BytesFor(uint32_t capacity) {
    return size_t(capacity) * sizeof(MidiEvent);
}

MidiEvent* MapEvents(uint32_t capacity) {
    void* events = ::mmap(nullptr, BytesFor(capacity), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return events == MAP_FAILED ? nullptr : static_cast<MidiEvent*>(events);
}

} // namespace

CSongTrack::CSongTrack() : events_(MapEvents(kInitialCapacity)), capacity_(kInitialCapacity) {
    if (events_ == nullptr) throw std::bad_alloc();
}

CSongTrack::~CSongTrack() {
    Detach();
    ::munmap(events_, BytesFor(capacity_));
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
    const uint32_t n = count < count_ - first ? count : count_ - first;
    count = n;
    std::unique_ptr<MidiEvent[]> copy(new MidiEvent[n]);
    std::memcpy(copy.get(), events_ + first, n * sizeof(MidiEvent));
    copy[0].time = GetEventTime(first);
    for (uint32_t i = 1; i < n; ++i) copy[i].time += copy[i - 1].time;
    return copy;
}

uint32_t CSongTrack::GetEventTime(uint32_t index) const {
    if (index >= count_) return 0;
    uint32_t time = 0;
    for (uint32_t i = 0; i <= index; ++i) time += events_[i].time;
    return time;
}

bool CSongTrack::Reserve(uint32_t capacity) {
    if (capacity <= capacity_) return true;
    void* grown = ::mremap(events_, BytesFor(capacity_), BytesFor(capacity), MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return false;
    events_ = static_cast<MidiEvent*>(grown);
    capacity_ = capacity;
    return true;
}
