#include "midi/file/song_track.h"

#include "midi/file/smf_file.h"
#include "midi/file/song_file.h"
#include "midi/file/track_output.h"

#include <cstring>
#include <new>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

// The event array lives in its own anonymous mapping: its slots start as zero
// pages that take no memory until the reader writes them, so the doubling
// growth costs address space rather than resident memory, and growing moves
// pages instead of copying and zeroing them.
namespace {

size_t BytesFor(uint32_t capacity) {
    return size_t(capacity) * sizeof(MidiEvent);
}

// The mapping reaches one whole page past the last slot's page, so that under
// AddressSanitizer the bytes after the last slot are ours to poison: an
// overrun then shows even when the capacity ends on a page boundary, where the
// next page may be another track's array.
size_t MappedBytes(uint32_t capacity) {
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return (BytesFor(capacity) + page - 1) / page * page + page;
}

void PoisonTail(MidiEvent* events, uint32_t capacity) {
    ASAN_POISON_MEMORY_REGION(events + capacity, MappedBytes(capacity) - BytesFor(capacity));
}

// The sanitizer's marks stay with the address, not the pages: clear them
// before the pages move or go.
void UnpoisonTail(MidiEvent* events, uint32_t capacity) {
    ASAN_UNPOISON_MEMORY_REGION(events + capacity, MappedBytes(capacity) - BytesFor(capacity));
}

MidiEvent* MapEvents(uint32_t capacity) {
    void* mapped = ::mmap(nullptr, MappedBytes(capacity), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* events = static_cast<MidiEvent*>(mapped);
    PoisonTail(events, capacity);
    return events;
}

} // namespace

CSongTrack::CSongTrack() : events_(MapEvents(kInitialCapacity)), capacity_(kInitialCapacity) {
    if (events_ == nullptr) throw std::bad_alloc();
}

CSongTrack::~CSongTrack() {
    Detach();
    UnpoisonTail(events_, capacity_);
    ::munmap(events_, MappedBytes(capacity_));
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
    UnpoisonTail(events_, capacity_);
    void* grown = ::mremap(events_, MappedBytes(capacity_), MappedBytes(capacity), MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        PoisonTail(events_, capacity_);
        return false;
    }
    events_ = static_cast<MidiEvent*>(grown);
    capacity_ = capacity;
    PoisonTail(events_, capacity_);
    return true;
}
