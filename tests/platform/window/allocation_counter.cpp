/*
 * Both replaced forms of new go through one malloc wrapper that bumps a thread-local counter, so a
 * reading excludes the work of other threads; frees are not counted.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local size_t allocations = 0;

[[maybe_unused]] void* allocate(size_t size) {
    ++allocations;
    // malloc(0) may return null, which would look like exhaustion here, so a zero size asks for
    // one byte.
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}

} // namespace

size_t test::allocationsOnThisThread() {
    return allocations;
}

#if VARNEL_TEST_COUNTS_ALLOCATIONS
void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}
#endif
