// This thread's cache of display-list scans: what a list needs and the stream to play, keyed by the list's
// canonical address, its length and the vertex state it was scanned under. Guest thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "hle/gx/gx_display_list_walk.h"

namespace GxBridge {
inline constexpr uint32_t kMaxCachedListBytes = 0x10000;
inline constexpr uint64_t kMaxCachedRecords = 8192;
inline constexpr uint64_t kMaxCachedBytes = 0x800000;

struct DlScanCacheRecord {
  uint32_t address = 0;  // canonical
  uint32_t length = 0;
  uint64_t vtxStateKey = 0;
  DlScanResult scan;
  bool scanOk = false;
  bool needsStateReplay = false;
  bool flattenOk = false;
  bool flattenIdentity = false;
  uint64_t byteHash = 0;  // of the list's bytes: a record is used only while they are unchanged
  std::vector<DlCpWrite> cpWrites;
  std::vector<uint8_t> flattened;  // only when the stream to play differs from the list
};

struct DlScanCacheStats {
  uint64_t hits = 0;
  uint64_t misses = 0;
};

// The vertex-state key, recomputed when the descriptor or a format changed.
uint64_t CurrentVtxStateKey();
uint64_t DlScanCacheKey(uint32_t canonical, uint32_t length, uint64_t vtxStateKey);

namespace DlScanCache {
const DlScanCacheRecord* Find(uint64_t key);
// Replaces a record of the same key; the whole cache is cleared first when it is full by count or by bytes.
const DlScanCacheRecord& Store(uint64_t key, DlScanCacheRecord record);
uint64_t RecordCount();
void Clear();
DlScanCacheStats& Stats();
}  // namespace DlScanCache
}  // namespace GxBridge
