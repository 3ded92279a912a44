// The process-wide list of mod memory reservations.
#include "hle/mods/memory_reservations.h"

#include <algorithm>

#include "hle/mods/mod_mutex.h"

namespace RecompMod {
namespace {
// Holds the reservations in a function-local static, so registering works even during static
// initialisation. Adding takes the shared lock but the accessor does not, so reading belongs after
// registration: growth can move the elements.
std::vector<MemoryReservation>& List() {
  static std::vector<MemoryReservation> reservations;
  return reservations;
}
}  // namespace

const std::vector<MemoryReservation>& MemoryReservations() { return List(); }

void RegisterMemoryReservation(uint32_t begin, uint32_t end, std::string name) {
  if (begin >= end) return;
  std::lock_guard lock(ModMutex());
  std::vector<MemoryReservation>& list = List();
  // The same range under another name is kept, as are overlapping ranges.
  const bool duplicate = std::any_of(list.begin(), list.end(), [&](const MemoryReservation& r) {
    return r.begin == begin && r.end == end && r.name == name;
  });
  if (!duplicate) list.push_back({begin, end, std::move(name)});
}
}  // namespace RecompMod
