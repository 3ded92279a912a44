// Cache bounds and the least-recently-used trimming shared by the renderer's caches.
#include "tessera/core/cache_budget.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <numeric>

namespace tessera {
namespace {
constexpr uint64_t kMiB = uint64_t{1} << 20;

struct Totals {
  size_t entries = 0;
  uint64_t bytes = 0;
  absl::flat_hash_map<const void*, uint32_t> holders;  // entries left per shared object
};

Totals count(const std::vector<LruCandidate>& entries) {
  Totals totals;
  totals.entries = entries.size();
  for (const LruCandidate& entry : entries) {
    if (entry.shared != nullptr && totals.holders[entry.shared]++ != 0) continue;
    totals.bytes += entry.bytes;
  }
  return totals;
}

bool exceeds(const Totals& totals, size_t entries, uint64_t bytes) {
  return totals.entries > entries || (bytes != 0 && totals.bytes > bytes);
}
}  // namespace

CacheBudgets default_cache_budgets() {
  return CacheBudgets{
      // Decoded game textures: the console's 88 MiB hold a game's textures in GX formats, which decode to 2 to 8
      // times their size, and a frame samples a few dozen MiB of them.
      .textures = {8192, 256 * kMiB},
      // EFB copies kept under their guest destination: a game copies to a handful of places.
      .copyTextures = {256, 256 * kMiB},
      // Copy targets kept for reuse: two or three per copy key in use.
      .copyTexturePool = {64, 64 * kMiB},
      // Offscreen colour and depth targets per size: a game renders offscreen at a few sizes.
      .offscreenTargets = {8, 128 * kMiB},
      // Compiled pipelines and the shader modules behind them: a frame draws with some dozens to a few hundred, and a
      // pipeline costs the driver a few hundred KiB (a software driver's compiled code among it).
      // Those the last second's frames left unused are kept to a quarter of that.
      .pipelines = {512, 0, 128},
      .shaderModules = {512, 0, 128},
      // Texture bind groups: a frame's draws use some hundreds; those unused for a while expire besides.
      .bindGroups = {16384, 0},
      // Samplers differ in wrap, filter and LOD values: a game uses some dozens.
      .samplers = {1024, 0},
  };
}

CacheBudgets& cache_budgets() {
  static CacheBudgets budgets = default_cache_budgets();
  return budgets;
}

std::vector<size_t> pick_lru_victims(const std::vector<LruCandidate>& entries, const CacheBudget& budget) {
  Totals totals = count(entries);
  size_t idle = 0;
  for (const LruCandidate& entry : entries) idle += entry.idle && entry.evictable ? 1 : 0;
  const bool idleOver = budget.idleEntries != 0 && idle > budget.idleEntries;
  if (!idleOver && !exceeds(totals, budget.entries, budget.bytes)) return {};
  const size_t lowEntries = budget.entries - budget.entries / 4;
  const uint64_t lowBytes = budget.bytes - budget.bytes / 4;
  const size_t lowIdle = idleOver ? budget.idleEntries - budget.idleEntries / 4 : idle;
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return entries[a].lastUse < entries[b].lastUse; });
  std::vector<size_t> victims;
  for (const size_t index : order) {
    const bool overTotal = exceeds(totals, lowEntries, lowBytes);
    if (!overTotal && idle <= lowIdle) break;
    const LruCandidate& entry = entries[index];
    if (!entry.evictable || (!overTotal && !entry.idle)) continue;
    victims.push_back(index);
    idle -= entry.idle ? 1 : 0;
    --totals.entries;
    if (entry.shared == nullptr || --totals.holders[entry.shared] == 0) totals.bytes -= entry.bytes;
  }
  return victims;
}
}  // namespace tessera
