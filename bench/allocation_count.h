// The number of allocations the benchmark program has made so far (operator new is counted).
#pragma once

#include <cstdint>

uint64_t AllocationCount();
