// Waiting for a steady-clock time to within microseconds.
#pragma once

#include <cstdint>

namespace tessera {
// Sleeps to 0.4 ms before `targetNanos`, then spins; returns the steady time reached (now, if already past).
int64_t wait_until_precise(int64_t targetNanos);
}  // namespace tessera
