/*
 * Keeps MidiEvent slots on the heap up to kHeapSlots and in an anonymous mapping above that. The
 * mapped flag always agrees with the capacity, and the helpers recompute a block's byte size from
 * these two alone, so both must describe the block when it is resized or released. Each resize
 * lifts the poison from the old tail first, then poisons the tail of whichever block is held
 * afterwards.
 */
#include "midi/file/event_array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define EVENT_ARRAY_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EVENT_ARRAY_ADDRESS_SANITIZED 1
#endif
#endif

size_t BytesFor(uint32_t capacity) {
    // Widening before the multiplication keeps a large capacity from wrapping in 32 bits.
    return size_t(capacity) * sizeof(MidiEvent);
}

// Under AddressSanitizer the bytes after the last slot are ours to poison, as
// many as the slots take up to a page on the heap, and up to a page past the
// last slot's page in a mapping: an overrun then shows even where the next
// bytes are another track's slots.
size_t HeapTail(uint32_t capacity) {
#ifdef EVENT_ARRAY_ADDRESS_SANITIZED
    return std::min<size_t>(BytesFor(capacity), 4096);
#else
    (void)capacity;
    return 0;
#endif
}

size_t MappedBytes(uint32_t capacity) {
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and adds one more: with 4096-byte pages, 8193 slots take 65544
    // bytes, so 17 pages plus one give 73728, leaving a tail of 8184.
    return (BytesFor(capacity) + page - 1) / page * page + page;
}

size_t TailBytes(uint32_t capacity, bool mapped) {
    return mapped ? MappedBytes(capacity) - BytesFor(capacity) : HeapTail(capacity);
}

void PoisonTail(MidiEvent* events, uint32_t capacity, bool mapped) {
    ASAN_POISON_MEMORY_REGION(events + capacity, TailBytes(capacity, mapped));
}

// The sanitizer's marks stay with the address, not the memory: clear them
// before the memory moves or goes.
void UnpoisonTail(MidiEvent* events, uint32_t capacity, bool mapped) {
    ASAN_UNPOISON_MEMORY_REGION(events + capacity, TailBytes(capacity, mapped));
}

MidiEvent* Allocate(uint32_t capacity, bool mapped) {
    if (!mapped) {
        return static_cast<MidiEvent*>(std::malloc(BytesFor(capacity) + HeapTail(capacity)));
    }
    void* pages = ::mmap(nullptr, MappedBytes(capacity), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<MidiEvent*>(pages);
}

void Release(MidiEvent* events, uint32_t capacity, bool mapped) {
    if (mapped)
        ::munmap(events, MappedBytes(capacity));
    else
        std::free(events);
}

} // namespace

// A request for zero becomes one slot; mapped_ reads capacity_, which is declared before it and so
// is set first.
EventArray::EventArray(uint32_t capacity)
    : capacity_(capacity > 0 ? capacity : 1), mapped_(capacity_ > kHeapSlots) {
    events_ = Allocate(capacity_, mapped_);
    if (events_ == nullptr) throw std::bad_alloc();
    PoisonTail(events_, capacity_, mapped_);
}

EventArray::~EventArray() {
    UnpoisonTail(events_, capacity_, mapped_);
    Release(events_, capacity_, mapped_);
}

bool EventArray::Grow(uint32_t capacity) {
    if (capacity <= capacity_) return true;
    const bool mapped = capacity > kHeapSlots;
    UnpoisonTail(events_, capacity_, mapped_);
    MidiEvent* grown = nullptr;
    // An array already mapped stays mapped, since a larger capacity is also above kHeapSlots.
    if (mapped_) {
        void* pages =
            ::mremap(events_, MappedBytes(capacity_), MappedBytes(capacity), MREMAP_MAYMOVE);
        if (pages != MAP_FAILED) grown = static_cast<MidiEvent*>(pages);
    } else if (!mapped) {
        grown =
            static_cast<MidiEvent*>(std::realloc(events_, BytesFor(capacity) + HeapTail(capacity)));
    } else if ((grown = Allocate(capacity, true)) != nullptr) {
        // All old slots are copied, as the array does not track which were written; the heap block
        // is freed only after that.
        std::memcpy(grown, events_, BytesFor(capacity_));
        Release(events_, capacity_, false);
    }
    // A failed realloc, mremap or Allocate leaves the old block intact, so restoring its poison is
    // enough to leave the array unchanged.
    if (grown == nullptr) {
        PoisonTail(events_, capacity_, mapped_);
        return false;
    }
    events_ = grown;
    capacity_ = capacity;
    mapped_ = mapped;
    PoisonTail(events_, capacity_, mapped_);
    return true;
}

void EventArray::Shrink(uint32_t capacity) {
    capacity = std::max<uint32_t>(capacity, 1);
    if (mapped_ || capacity >= capacity_) return;
    UnpoisonTail(events_, capacity_, mapped_);
    if (auto* shrunk = static_cast<MidiEvent*>(
            std::realloc(events_, BytesFor(capacity) + HeapTail(capacity)))) {
        events_ = shrunk;
        capacity_ = capacity;
    }
    // If realloc failed, the fields still describe the old block, and its full tail is poisoned
    // again.
    PoisonTail(events_, capacity_, mapped_);
}
