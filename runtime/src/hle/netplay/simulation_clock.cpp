// The simulation clock's interval arithmetic in time-base ticks.
#include "hle/netplay/simulation_clock.h"

#include <stdexcept>

#include "hle/os/guest_clock.h"

namespace Quenbrisk::Netplay {
// Keeps guest time as whole ticks plus a fraction, in units of 1/rate tick, which a jump to a
// boundary discards.
void SimulationClock::AdvanceTo(uint64_t ticks) {
  if (ticks < ticks_) throw std::invalid_argument("Simulation time cannot go backwards");
  ticks_ = ticks;
  remainder_ = 0;
  rate_ = 0;
}

void SimulationClock::AdvanceInterval(uint32_t rate) {
  if (rate == 0 || (rate_ != 0 && rate != rate_)) {
    throw std::invalid_argument("Clock rate changes require an explicit time boundary");
  }
  // With 100 ticks per second and rate 60, three intervals add 1, 2 and 2 ticks, leaving
  // remainders 40, 20 and 0.
  const uint64_t carried = remainder_ + GuestClock::kTimeBaseTicksPerSecond;
  uint64_t ticks;
  if (__builtin_add_overflow(ticks_, carried / rate, &ticks)) throw std::overflow_error("Simulation clock overflow");
  ticks_ = ticks;
  remainder_ = carried % rate;
  rate_ = rate;
}
}  // namespace Quenbrisk::Netplay
