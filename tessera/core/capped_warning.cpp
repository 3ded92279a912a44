/*
 * Keeps the addresses of all living warning caps, added on construction and removed on
 * destruction, so that one call can reset their counts; a mutex guards the list.
 */
#include "tessera/core/capped_warning.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tessera {
namespace {
struct CapRegistry {
  std::mutex mutex;
  std::vector<WarningCap*> caps;
};

// Built inside the first cap's constructor, so static caps in any source file can register, and it
// outlives them at exit.
CapRegistry& registry() {
  static CapRegistry instance;
  return instance;
}
}  // namespace

WarningCap::WarningCap(const char* cause_, uint32_t limit_) : cause(cause_), limit(limit_) {
  CapRegistry& caps = registry();
  std::lock_guard lock(caps.mutex);
  caps.caps.push_back(this);
}

WarningCap::~WarningCap() {
  CapRegistry& caps = registry();
  std::lock_guard lock(caps.mutex);
  caps.caps.erase(std::remove(caps.caps.begin(), caps.caps.end(), this), caps.caps.end());
}

void reset_warning_caps() {
  CapRegistry& caps = registry();
  std::lock_guard lock(caps.mutex);
  for (WarningCap* cap : caps.caps) cap->count.store(0, std::memory_order_relaxed);
}
}  // namespace tessera
