// Bounds of the renderer's caches and the choice of what leaves a cache that outgrew its bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessera {
// An entry count and a byte count a cache may hold; 0 bytes: entries alone bound it. `idleEntries` (0: none)
// bounds the entries not used for kIdleFrames frames apart, so that what recent frames use may fill the cache while
// what they left behind stays few.
struct CacheBudget {
  size_t entries;
  uint64_t bytes;
  size_t idleEntries = 0;
};

// Frames without a use after which an entry counts as idle.
constexpr uint32_t kIdleFrames = 60;

// One bound per cache. Guest streams choose the keys of all of them, so each is bounded; the defaults hold far more
// than a game's frame uses, so that a real frame never evicts what it draws with.
struct CacheBudgets {
  CacheBudget textures;
  CacheBudget copyTextures;
  CacheBudget copyTexturePool;
  CacheBudget offscreenTargets;
  CacheBudget pipelines;
  CacheBudget shaderModules;
  CacheBudget bindGroups;
  CacheBudget samplers;
};
CacheBudgets default_cache_budgets();
// The bounds in force; tests lower them and put the defaults back.
CacheBudgets& cache_budgets();

// One entry of a cache as the trimming sees it. Entries that share one object (`shared`, null for none) count its
// bytes once, and free them only when the last of them goes.
struct LruCandidate {
  uint64_t lastUse;
  uint64_t bytes;
  const void* shared;
  bool evictable;  // false for what the current or an in-flight frame still uses
  bool idle = false;  // unused for kIdleFrames frames
};

// Indices into `entries` of the ones to evict, least recently used first, when the cache is over its budget: as
// many as bring it down to three quarters of it (so that the next trim is many insertions away), or every
// evictable entry when that is not enough. Idle entries over their own bound go the same way, down to three
// quarters of it. Nothing when the cache is within its budget.
std::vector<size_t> pick_lru_victims(const std::vector<LruCandidate>& entries, const CacheBudget& budget);
}  // namespace tessera
