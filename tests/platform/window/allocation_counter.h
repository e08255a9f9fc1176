#pragma once

// Counts the heap allocations made by the calling thread, through a replaced
// global operator new.

#include <cstddef>

// The sanitizers bring their own operator new, which cannot be replaced twice.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNEL_TEST_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VARNEL_TEST_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef VARNEL_TEST_COUNTS_ALLOCATIONS
#define VARNEL_TEST_COUNTS_ALLOCATIONS 1
#endif

namespace test {

inline constexpr bool kCountsAllocations = VARNEL_TEST_COUNTS_ALLOCATIONS;

size_t allocationsOnThisThread();

} // namespace test
