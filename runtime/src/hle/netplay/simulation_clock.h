// Guest time that advances in whole input intervals at a fixed rate, carrying the remainder so it never drifts.
#pragma once

#include <cstdint>

namespace Quenbrisk::Netplay {
class SimulationClock {
 public:
  uint64_t Ticks() const { return ticks_; }
  // A time boundary: the clock jumps to `ticks` (never backwards) and the next interval may use any rate.
  void AdvanceTo(uint64_t ticks);
  // One interval of 1/rate seconds; the rate may change only across a boundary. Unchanged when it throws.
  void AdvanceInterval(uint32_t rate);

 private:
  uint64_t ticks_ = 0;
  uint64_t remainder_ = 0;  // below rate_
  uint32_t rate_ = 0;       // 0 after a boundary
};
}  // namespace Quenbrisk::Netplay
