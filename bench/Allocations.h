// Heap allocations made by the process, counted by the replaced global
// operator new of the benchmark.
#pragma once

#include <cstdint>

uint64_t AllocationCount();
