#pragma once

// Counts the heap allocations made by the calling thread, through a replaced
// global operator new.

#include <cstddef>

namespace test {

size_t allocationsOnThisThread();

} // namespace test
