// The texture and palette object records, their lookup against the guest words and the dirty marking by range.
#include "hle/gx/gx_tex_obj_meta.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "cpu/cpu_context.h"
#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_capped_warning.h"
#include "hle/gx/gx_efb_copy_overrides.h"
#include "memory/access_violation.h"
#include "memory/guest_ram_writes.h"
#include "memory/memory.h"
#include "tessera/textures/GXTexture.h"

namespace GxTexObj {
// Guards the slot map, the memo and the interval index. The lookup functions below do not take it
// themselves, so their callers must hold it. MarkTexObjsDirtyForRange does take it and must not be
// called with it held.
std::mutex g_texObjMutex;
// The memo, the queue and the index keep raw pointers to the slots. Insertion and rehashing leave
// map nodes in place, but erasing a slot would leave those pointers dangling.
std::unordered_map<uint32_t, TexObjSlot> g_TexObjMeta;
TexObjSlot* g_texObjSlotMemo = nullptr;
uint32_t g_texObjSlotMemoAddr = 0;
// Sorted by start address, then by guest object address; the binary searches depend on this order.
std::vector<TexObjIntervalEntry> g_texObjIntervals;
std::vector<TexObjSlot*> g_texObjIntervalsPending;
// An upper bound on the size of the indexed entries. It only grows between rebuilds and limits how
// far the backward scan in MarkTexObjsDirtyForRange has to go.
uint32_t g_texObjIntervalMaxSize = 0;
// Starts true, so the first range query builds the index from the whole map. Until then nothing
// needs to be queued.
bool g_texObjIntervalsRebuildAll = true;

std::mutex g_tlutObjMutex;
std::map<uint32_t, TlutObjMeta> g_TlutObjMeta;
std::map<uint32_t, HleTlutObj> g_HostTlutObjMap;
// The span from the lowest start to the highest end of the valid palettes, end exclusive. Equal
// bounds mean that there is no valid palette.
uint64_t g_tlutObjBoundsStart = 0;
uint64_t g_tlutObjBoundsEnd = 0;
bool g_tlutObjBoundsDirty = true;

namespace {
constexpr std::size_t kInitialBuckets = 1024;
constexpr int kIncrementalChangeLimit = 64;

// The formats accepted from the four-bit field of the image word when the separate format word is
// not a known one.
bool IsHardwareTexFormat(uint32_t format) { return format <= 6 || (format >= 8 && format <= 10) || format == 14; }

struct Interval {
  uint32_t start;
  uint32_t size;
};

// Empty for a record that is not usable or has no size; such a slot must not be in the index.
std::optional<Interval> IntervalOf(const TexObjSlot& slot) {
  if (!IsUsable(slot.meta)) return std::nullopt;
  const uint32_t size = TexObjBufferSize(slot.meta);
  if (size == 0) return std::nullopt;
  return Interval{CanonicalizeGxMainRamAddress(slot.meta.dataAddr), size};
}

bool IntervalLess(const TexObjIntervalEntry& a, const TexObjIntervalEntry& b) {
  // Several objects can share one image address, so the object's own address breaks the tie and
  // makes each key unique.
  return a.start != b.start ? a.start < b.start : a.guestAddr < b.guestAddr;
}

std::vector<TexObjIntervalEntry>::iterator FindEntry(uint32_t start, uint32_t guestAddr) {
  const TexObjIntervalEntry key{start, 0, guestAddr, nullptr};
  auto it = std::lower_bound(g_texObjIntervals.begin(), g_texObjIntervals.end(), key, IntervalLess);
  return it != g_texObjIntervals.end() && it->start == start && it->guestAddr == guestAddr ? it
                                                                                           : g_texObjIntervals.end();
}

void ClearIndexed(TexObjSlot& slot) {
  slot.indexed = 0;
  slot.intervalStart = 0;
  slot.intervalSize = 0;
}

// Erases the slot's entry; true when one was found.
bool EraseEntry(TexObjSlot& slot) {
  // Searches by the start stored when the slot was indexed, not by the record's present address,
  // which may have changed since.
  const auto it = FindEntry(slot.intervalStart, slot.guestAddr);
  const bool found = it != g_texObjIntervals.end();
  if (found) g_texObjIntervals.erase(it);
  ClearIndexed(slot);
  return found;
}

void RecordEntry(TexObjSlot& slot, const Interval& interval) {
  slot.intervalStart = interval.start;
  slot.intervalSize = interval.size;
  slot.indexed = 1;
  g_texObjIntervalMaxSize = std::max(g_texObjIntervalMaxSize, interval.size);
}

void InsertEntry(TexObjSlot& slot, const Interval& interval) {
  const TexObjIntervalEntry entry{interval.start, interval.size, slot.guestAddr, &slot};
  // Inserting at the lower bound keeps the order but moves the entries behind it, which is why a
  // long queue is better served by a rebuild.
  g_texObjIntervals.insert(std::lower_bound(g_texObjIntervals.begin(), g_texObjIntervals.end(), entry, IntervalLess),
                           entry);
  RecordEntry(slot, interval);
}

// One queued slot brought up to date; the number of index changes it made.
int UpdateEntry(TexObjSlot& slot) {
  slot.pending = 0;
  const std::optional<Interval> interval = IntervalOf(slot);
  if (!interval) {
    if (!slot.indexed) return 0;
    return EraseEntry(slot) ? 1 : 0;
  }
  // With the start unchanged the sort position is still right, so a new size is written in place
  // and counts as no change.
  if (slot.indexed && slot.intervalStart == interval->start) {
    if (slot.intervalSize == interval->size) return 0;
    if (const auto it = FindEntry(slot.intervalStart, slot.guestAddr); it != g_texObjIntervals.end()) {
      it->size = interval->size;
      it->slot = &slot;
      RecordEntry(slot, *interval);  // a grown entry must stay inside the backward scan
      return 0;
    }
    // The slot claimed to be indexed but its entry was not found, so its marks are reset and it is
    // inserted anew.
    ClearIndexed(slot);
  } else if (slot.indexed) {
    EraseEntry(slot);
  }
  InsertEntry(slot, *interval);
  return 1;
}

void UpdateIntervalsLocked() {
  if (g_texObjIntervalsRebuildAll) {
    RebuildTexObjIntervalsLocked();
    return;
  }
  int changes = 0;
  for (std::size_t i = 0; i < g_texObjIntervalsPending.size(); ++i) {
    changes += UpdateEntry(*g_texObjIntervalsPending[i]);
    // With 200 queued slots that all move, 64 changes are reached with 136 left, so the index is
    // rebuilt; with 100 queued only 36 are left and the loop carries on. Stopping midway loses
    // nothing, as the rebuild covers all slots and empties the queue.
    if (changes >= kIncrementalChangeLimit && g_texObjIntervalsPending.size() - i - 1 > kIncrementalChangeLimit) {
      RebuildTexObjIntervalsLocked();
      return;
    }
  }
  g_texObjIntervalsPending.clear();
}

void LogInvalidTlutObj(uint32_t obj) {
  const CpuContext* ctx = CurrentCpuContextOrNull();
  static GxBridge::CappedWarning warning{"GXTex with an invalid GXTlutObj"};
  GxBridge::WarnCapped(warning, "GXTex: invalid GXTlutObj @0x{:08X} (PC=0x{:08X}, LR=0x{:08X}, CTR=0x{:08X})", obj,
                       CallerPc(), CallerLr(), ctx != nullptr ? ctx->ctr : 0);
}

// maxLod and mipmap count as part of the image because they decide how many bytes it covers.
bool SameImage(const TexObjMeta& a, const TexObjMeta& b) {
  return CanonicalizeGxMainRamAddress(a.dataAddr) == CanonicalizeGxMainRamAddress(b.dataAddr) && a.width == b.width &&
         a.height == b.height && a.format == b.format && a.mipmap == b.mipmap && a.maxLod == b.maxLod;
}

bool IsValidTlut(const TlutObjMeta& meta) { return meta.dataAddr != 0 && meta.entries != 0 && meta.format <= 2; }
}  // namespace

uint32_t CallerPc() {
  const CpuContext* ctx = CurrentCpuContextOrNull();
  return ctx != nullptr ? ctx->pc : 0;
}

uint32_t CallerLr() {
  const CpuContext* ctx = CurrentCpuContextOrNull();
  return ctx != nullptr ? ctx->lr : 0;
}

bool IsKnownTexFormat(uint32_t format) {
  constexpr uint64_t kKnown =
      FormatSet({0,    1,    2,    3,    4,    5,    6,    8,    9,    10,   14,   0x11, 0x13, 0x16,
                 0x20, 0x22, 0x23, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x30, 0x39, 0x3A, 0x3C});
  return InFormatSet(kKnown, format);
}

bool IsPaletteTexFormat(uint32_t format) { return format >= 8 && format <= 10; }
bool IsKnownTlutFormat(uint32_t format) { return format <= 2; }

bool IsUsable(const TexObjMeta& meta) {
  return meta.dataAddr != 0 && meta.width != 0 && meta.height != 0 && IsKnownTexFormat(meta.format);
}

// Leaves out the image address and the dirty mark. A NaN in a float field makes two records
// unequal.
bool SameSampling(const TexObjMeta& a, const TexObjMeta& b) {
  return a.width == b.width && a.height == b.height && a.format == b.format && a.wrapS == b.wrapS &&
         a.wrapT == b.wrapT && a.mipmap == b.mipmap && a.minFilter == b.minFilter && a.magFilter == b.magFilter &&
         a.minLod == b.minLod && a.maxLod == b.maxLod && a.lodBias == b.lodBias && a.biasClamp == b.biasClamp &&
         a.edgeLod == b.edgeLod && a.maxAniso == b.maxAniso && a.tlutName == b.tlutName && a.userData == b.userData;
}

uint32_t TexObjBufferSize(const TexObjMeta& meta) {
  // The clamp keeps the cast to a byte defined; NaN would pass through a clamp and is replaced by
  // 0 first.
  const float lod = std::isnan(meta.maxLod) ? 0.0f : std::clamp(meta.maxLod, 0.0f, 255.0f);
  return GXGetTexBufferSize(meta.width, meta.height, meta.format, meta.mipmap != 0, static_cast<uint8_t>(lod));
}

uint32_t MinFilterFromHw(uint32_t code) {
  // Codes 3 and 7 fall back to filter 0.
  constexpr uint32_t kFromHw[8] = {0, 2, 4, 0, 1, 3, 5, 0};
  return kFromHw[code & 7];
}

TexObjSlot* FindTexObjSlot(uint32_t obj) {
  // Repeated calls for one object skip the hash lookup. A miss is not remembered, so an object
  // created later is found.
  if (g_texObjSlotMemo != nullptr && g_texObjSlotMemoAddr == obj) return g_texObjSlotMemo;
  const auto it = g_TexObjMeta.find(obj);
  if (it == g_TexObjMeta.end()) return nullptr;
  g_texObjSlotMemo = &it->second;
  g_texObjSlotMemoAddr = obj;
  return g_texObjSlotMemo;
}

TexObjSlot& FindOrCreateTexObjSlot(uint32_t obj) {
  if (TexObjSlot* slot = FindTexObjSlot(obj)) return *slot;
  if (g_TexObjMeta.empty()) g_TexObjMeta.reserve(kInitialBuckets);
  TexObjSlot& slot = g_TexObjMeta[obj];
  slot.guestAddr = obj;
  g_texObjSlotMemo = &slot;
  g_texObjSlotMemoAddr = obj;
  return slot;
}

void QueueTexObjSlot(TexObjSlot& slot) {
  // A pending full rebuild visits all slots anyway, and the pending mark keeps a slot from being
  // queued twice.
  if (g_texObjIntervalsRebuildAll || slot.pending != 0) return;
  slot.pending = 1;
  g_texObjIntervalsPending.push_back(&slot);
}

void RefreshTexObjShadow(TexObjSlot& slot) { slot.shadowValid = ReadTexObjShadow(slot.guestAddr, slot.shadow); }

// The way to get a record for changing it: the slot is queued so that the index follows the new
// address and size. The shadow holds the guest words as they are now, before the caller rewrites
// them.
TexObjSlot& GetTexObjMeta(uint32_t obj) {
  TexObjSlot& slot = FindOrCreateTexObjSlot(obj);
  QueueTexObjSlot(slot);
  RefreshTexObjShadow(slot);
  return slot;
}

bool ReadTexObjShadow(uint32_t obj, uint64_t out[4]) {
  try {
    // Four 64-bit reads cover the 32 guest bytes. After a fault the output may be partly filled,
    // so it counts only when true is returned.
    for (uint32_t i = 0; i < 4; ++i) out[i] = Memory::Read64(obj + 8 * i);
    return true;
  } catch (const Memory::AccessViolation&) {
    return false;
  }
}

TexObjMeta ExtractTexObjMetaFromGuest(uint32_t obj) {
  uint32_t words[7];
  uint8_t flags = 0;
  try {
    for (uint32_t i = 0; i < 7; ++i) words[i] = Memory::Read32(obj + 4 * i);
    flags = Memory::Read8(obj + 0x1F);
  } catch (const Memory::AccessViolation&) {
    return {};
  }
  const uint32_t mode0 = words[0], mode1 = words[1], image0 = words[2], image3 = words[3];
  uint32_t format = words[5];
  // The format word comes first, as it can hold values that do not fit the four bits of the image
  // word, such as 0x11.
  if (!IsKnownTexFormat(format) && IsHardwareTexFormat((image0 >> 20) & 0xF)) format = (image0 >> 20) & 0xF;
  // Undoes the storage in units of 32 bytes: 0x91A3 becomes 0x00123460.
  const uint32_t dataAddr = (image3 << 5) & 0x1FFFFFE0;
  // Without bit 1 of the flags, as GX__InitTexObjCI_80037240 leaves it, the words count as an
  // object only with a known format and an image address.
  if ((flags & 2) == 0 && !(IsKnownTexFormat(format) && dataAddr != 0)) return {};
  TexObjMeta meta;
  meta.dataAddr = dataAddr;
  meta.width = static_cast<uint16_t>((image0 & 0x3FF) + 1);
  meta.height = static_cast<uint16_t>(((image0 >> 10) & 0x3FF) + 1);
  meta.format = format;
  meta.wrapS = mode0 & 3;
  meta.wrapT = (mode0 >> 2) & 3;
  meta.magFilter = (mode0 >> 4) & 1;
  meta.minFilter = MinFilterFromHw((mode0 >> 5) & 7);
  meta.edgeLod = (mode0 & 0x100) == 0 ? 1 : 0;
  // The cast to a signed byte restores the sign: 0xD0 is -48 and gives -1.5.
  meta.lodBias = static_cast<float>(static_cast<int8_t>((mode0 >> 9) & 0xFF)) / 32.0f;
  meta.maxAniso = (mode0 >> 19) & 3;
  meta.biasClamp = (mode0 >> 21) & 1;
  meta.minLod = static_cast<float>(mode1 & 0xFF) / 16.0f;
  meta.maxLod = static_cast<float>((mode1 >> 8) & 0xFF) / 16.0f;
  meta.mipmap = flags & 1;
  meta.userData = words[4];
  meta.tlutName = words[6];
  meta.dirty = 1;
  return meta;
}

bool TryGetOrExtractTexObjMeta(uint32_t obj, TexObjMeta& out) {
  TexObjSlot* slot = FindTexObjSlot(obj);
  // An object without a slot is decoded from guest memory each time; no slot is created for a mere
  // query.
  if (slot == nullptr) {
    out = ExtractTexObjMetaFromGuest(obj);
    return out.width != 0 && out.height != 0;
  }
  if (IsUsable(slot->meta)) {
    uint64_t words[4];
    // Quick path: the guest words equal the shadow, so the record still stands and needs no
    // decoding.
    if (ReadTexObjShadow(obj, words) && slot->shadowValid != 0 && std::equal(words, words + 4, slot->shadow)) {
      out = slot->meta;
      return true;
    }
    const TexObjMeta fresh = ExtractTexObjMetaFromGuest(obj);
    // The words differ but decode to the same object or to nothing usable. The record is kept and
    // the shadow renewed, so the next lookup can take the quick path.
    if (!IsUsable(fresh) || (SameImage(fresh, slot->meta) && SameSampling(fresh, slot->meta))) {
      RefreshTexObjShadow(*slot);
      out = slot->meta;
      return true;
    }
    // The guest has changed the object: the caller gets the new values, but the slot keeps its old
    // record. The dirty mark is carried over only for the same image; another image counts as
    // dirty.
    out = fresh;
    out.dirty = SameImage(fresh, slot->meta) ? slot->meta.dirty : 1;
    return true;
  }
  // The slot's record was not usable, so a usable decoding replaces it. True is returned even if
  // neither is usable.
  const TexObjMeta fresh = ExtractTexObjMetaFromGuest(obj);
  if (IsUsable(fresh)) {
    QueueTexObjSlot(*slot);
    slot->meta = fresh;
    RefreshTexObjShadow(*slot);
    // The host object was set up from the record just replaced: the next load must set it up again.
    if (slot->host != nullptr) slot->host->imageBound = false;
  }
  out = slot->meta;
  return true;
}

HostTexObj& CreateHostTexObj(uint32_t obj) {
  TexObjSlot& slot = FindOrCreateTexObjSlot(obj);
  if (slot.host == nullptr) {
    slot.host = std::make_unique<HostTexObj>();
  } else {
    // The host object must be destroyed before its storage is reset. The live mark means that it
    // needs destroying; constructed, which the reset clears, means that it can be used.
    if (slot.host->live) GxBridge::Gx().destroyTexObj(&slot.host->obj);
    *slot.host = {};
  }
  slot.host->live = true;
  return *slot.host;
}

HostTexObj* TryGetHostTexObj(uint32_t obj) {
  TexObjSlot* slot = FindTexObjSlot(obj);
  return slot != nullptr && slot->host != nullptr && slot->host->constructed ? slot->host.get() : nullptr;
}

// The mutex must be held. Starting from zero, this is also the one place where the maximum size
// can shrink. Entries are appended unsorted and sorted once at the end.
void RebuildTexObjIntervalsLocked() {
  g_texObjIntervals.clear();
  g_texObjIntervals.reserve(g_TexObjMeta.size());
  g_texObjIntervalMaxSize = 0;
  for (auto& [address, slot] : g_TexObjMeta) {
    slot.pending = 0;
    const std::optional<Interval> interval = IntervalOf(slot);
    if (!interval) {
      ClearIndexed(slot);
      continue;
    }
    g_texObjIntervals.push_back({interval->start, interval->size, address, &slot});
    RecordEntry(slot, *interval);
  }
  std::sort(g_texObjIntervals.begin(), g_texObjIntervals.end(), IntervalLess);
  g_texObjIntervalsRebuildAll = false;
  g_texObjIntervalsPending.clear();
}

void MarkTexObjsDirtyForRange(uint32_t guestAddr, uint32_t length) {
  if (length == 0) return;
  // Runs before the mutex is taken, so it is not called with the lock held.
  InvalidateEfbCopyDestinationsForRange(guestAddr, length);
  const uint64_t start = CanonicalizeGxMainRamAddress(guestAddr);
  // The 64-bit sum cannot wrap for a range near the top of the address space.
  const uint64_t end = start + length;
  const std::lock_guard lock(g_texObjMutex);
  UpdateIntervalsLocked();
  const auto first = std::lower_bound(g_texObjIntervals.begin(), g_texObjIntervals.end(), start,
                                      [](const TexObjIntervalEntry& e, uint64_t at) { return e.start < at; });
  // Looks for images that begin before the range but reach into it. With a range at 0x2000 and a
  // largest size of 0x800, the scan stops at the first start of 0x1800 or below, since nothing
  // from there back can reach 0x2000.
  for (auto it = first; it != g_texObjIntervals.begin();) {
    --it;
    if (uint64_t{it->start} + g_texObjIntervalMaxSize <= start) break;
    if (uint64_t{it->start} + it->size > start) it->slot->meta.dirty = 1;
  }
  // Entries that begin inside the range overlap it whatever their size.
  for (auto it = first; it != g_texObjIntervals.end() && it->start < end; ++it) it->slot->meta.dirty = 1;
}

TlutObjMeta& GetTlutObjMeta(uint32_t obj) {
  // The caller can change the record through the reference, so the bounds must be recomputed at
  // the next range query.
  g_tlutObjBoundsDirty = true;
  return g_TlutObjMeta[obj];
}

HleTlutObj& CreateHostTlutObj(uint32_t obj) {
  HleTlutObj& host = g_HostTlutObjMap[obj];
  if (host.live) GxBridge::Gx().destroyTlutObj(&host.obj);
  host = {};
  host.live = true;
  return host;
}

// Does not fail for an unknown palette: it is reported and replaced by an empty host object.
// Marking that one constructed lets later calls return it without another report.
HleTlutObj& GetHostTlutObj(uint32_t obj) {
  if (const auto it = g_HostTlutObjMap.find(obj); it != g_HostTlutObjMap.end() && it->second.constructed) {
    return it->second;
  }
  LogInvalidTlutObj(obj);
  HleTlutObj& host = CreateHostTlutObj(obj);
  host.constructed = true;
  return host;
}

void MarkTlutObjsDirtyForRange(uint32_t guestAddr, uint32_t length) {
  if (length == 0) return;
  const uint64_t start = CanonicalizeGxMainRamAddress(guestAddr);
  const uint64_t end = start + length;
  const std::lock_guard lock(g_tlutObjMutex);
  // The bounds are recomputed only after a record was handed out, so a run of writes costs one
  // walk over the palettes.
  if (g_tlutObjBoundsDirty) {
    g_tlutObjBoundsStart = g_tlutObjBoundsEnd = 0;
    bool any = false;
    for (const auto& [obj, meta] : g_TlutObjMeta) {
      if (!IsValidTlut(meta)) continue;
      const uint64_t low = meta.dataAddr, high = low + 2ull * meta.entries;
      g_tlutObjBoundsStart = any ? std::min(g_tlutObjBoundsStart, low) : low;
      g_tlutObjBoundsEnd = any ? std::max(g_tlutObjBoundsEnd, high) : high;
      any = true;
    }
    g_tlutObjBoundsDirty = false;
  }
  // A range outside the common span is dismissed without a walk. Ends are exclusive, so a range
  // that merely touches the span is outside.
  if (g_tlutObjBoundsStart == g_tlutObjBoundsEnd || g_TlutObjMeta.empty() || start >= g_tlutObjBoundsEnd ||
      end <= g_tlutObjBoundsStart) {
    return;
  }
  for (auto& [obj, meta] : g_TlutObjMeta) {
    const uint64_t low = meta.dataAddr;
    // The span may contain gaps between palettes, so each one is tested by itself.
    if (IsValidTlut(meta) && low < end && start < low + 2ull * meta.entries) meta.dirty = 1;
  }
}
}  // namespace GxTexObj

void MarkGxObjectsDirtyForDmaWrite(uint32_t guestAddr, uint32_t length) {
  // Each call takes and releases its own mutex, so the two are not held together; the caller must
  // hold neither.
  GxTexObj::MarkTexObjsDirtyForRange(guestAddr, length);
  GxTexObj::MarkTlutObjsDirtyForRange(guestAddr, length);
}
