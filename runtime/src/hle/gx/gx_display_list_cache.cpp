// The per-thread display-list scan cache and its keys.
#include "hle/gx/gx_display_list_cache.h"

#include <unordered_map>

namespace GxBridge {
namespace {
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// The invariant is that totalBytes equals the sum of HeldBytes over the records; Store and Clear
// both keep it.
struct CacheState {
  std::unordered_map<uint64_t, DlScanCacheRecord> records;
  uint64_t totalBytes = 0;
  DlScanCacheStats stats;
  CacheState() { records.max_load_factor(1.0f); }
};

CacheState& State() {
  thread_local CacheState state;
  return state;
}

// Counts the variable payload; the fixed part of a record is bounded by the limit on the record
// count.
uint64_t HeldBytes(const DlScanCacheRecord& record) {
  return record.flattened.size() + sizeof(DlCpWrite) * record.cpWrites.size();
}

uint64_t Mix(uint64_t h, uint32_t value) { return (h ^ value) * kFnvPrime; }
}  // namespace

uint64_t CurrentVtxStateKey() {
  HleGxState& s = g_hleGxState;
  // A key of 0 counts as not yet computed, so it is worked out again even without the dirty flag.
  if (!s.vtxStateKeyDirty && s.vtxStateKey != 0) return s.vtxStateKey;
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint32_t word : s.vtxDesc) h = Mix(h, word);
  for (const auto& formats : s.vtxAttrFmt) {
    for (const VtxAttrFmt& f : formats) h = Mix(Mix(Mix(h, f.cnt), f.type), f.frac);
  }
  s.vtxStateKey = h;
  s.vtxStateKeyDirty = false;
  return h;
}

uint64_t DlScanCacheKey(uint32_t canonical, uint32_t length, uint64_t vtxStateKey) {
  const uint64_t a = canonical;
  // Address and length occupy separate halves of the word before mixing. Different lists can still
  // share a key, so PlayList compares the record's own fields as well.
  return (a * 0x9E3779B97F4A7C15ull) ^ ((((a << 32) | length) ^ vtxStateKey) * kFnvPrime);
}

namespace DlScanCache {
const DlScanCacheRecord* Find(uint64_t key) {
  const auto& records = State().records;
  const auto found = records.find(key);
  return found == records.end() ? nullptr : &found->second;
}

const DlScanCacheRecord& Store(uint64_t key, DlScanCacheRecord record) {
  CacheState& state = State();
  const auto existing = state.records.find(key);
  const uint64_t replaced = existing == state.records.end() ? 0 : HeldBytes(existing->second);
  const uint64_t added = HeldBytes(record);
  // Replacing a 30-byte record by one of 50 in a cache of 100 is judged as 120.
  if ((existing == state.records.end() && state.records.size() >= kMaxCachedRecords) ||
      state.totalBytes + added - replaced > kMaxCachedBytes) {
    // Clear has already zeroed the total, so subtracting the replaced bytes here as well would
    // wrap it round. It also invalidates the iterator, which is not used again.
    Clear();
  } else {
    state.totalBytes -= replaced;
  }
  state.totalBytes += added;
  // The reference lasts until this record is replaced or the cache is cleared.
  return state.records.insert_or_assign(key, std::move(record)).first->second;
}

uint64_t RecordCount() { return State().records.size(); }

// Hit and miss counts survive.
void Clear() {
  State().records.clear();
  State().totalBytes = 0;
}
DlScanCacheStats& Stats() { return State().stats; }
}  // namespace DlScanCache
}  // namespace GxBridge
