// The game's display-list calls: lists the graphics layer can decode are handed to it with their arrays bound and
// the vertex state pushed (their scans cached per thread); any other list is interpreted.
#include "hle/gx/gx_display_list_call.h"

#include <xxhash.h>

#include <exception>
#include <optional>
#include <span>

#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_cp_decode.h"
#include "hle/gx/gx_display_list_cache.h"
#include "hle/gx/gx_display_list_interpret.h"
#include "hle/gx/gx_display_list_push.h"
#include "hle/gx/gx_frame_boundary.h"
#include "hle/gx/gx_guest_pointer.h"
#include "hle/gx/gx_vtx_state_snapshot.h"
#include "hle/vi/renderer_frame.h"
#include "memory/guest_ram_writes.h"

namespace GxBridge {
namespace {
using Bytes = std::span<const uint8_t>;

// Only NOPs, BP writes, cache invalidations and XF loads, each complete: the layer plays such a list as it is.
bool IsStateOnlyList(const uint8_t* bytes, uint32_t size) {
  uint64_t pos = 0;
  while (pos < size) {
    const uint8_t op = bytes[pos];
    const uint64_t left = size - pos;
    uint64_t length = 1;
    if (op == 0x61) {
      length = 5;
    } else if (op >= 0x10 && op <= 0x17) {
      if (left < 5) return false;
      length = 5 + 4 * (uint64_t{DlBig32(bytes + pos + 1) >> 16} + 1);
    } else if (op != 0x00 && (op < 0x48 || op > 0x4F)) {
      return false;
    }
    if (left < length) return false;
    pos += length;
  }
  return true;
}

void PlayInLayer(Bytes bytes) {
  EnsureTesseraFrameActive();
  g_tesseraFrameHadWork = true;
  Gx().callDisplayList(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ForgetAppliedVtxLayout();
}

// With `saved` the vertex state goes back to the call's start first; the interpreter applies the list's writes.
void Interpret(const uint8_t* list, uint32_t size, const std::optional<VtxStateSnapshot>& saved) {
  if (saved) saved->Restore();
  EnsureTesseraFrameActive();
  g_tesseraFrameHadWork = true;
  ForgetAppliedVtxLayout();
  ForgetAppliedArrays();
  InterpretDisplayList(list, size);
  ForgetAppliedVtxLayout();
  ForgetAppliedArrays();
}

struct PlayPlan {
  const DlScanResult* scan;
  bool scanOk;
  bool needsStateReplay;
  bool flattenOk;
  Bytes bytes;  // what the layer plays
};

// The descriptor and formats in force where the list starts (`saved`, when its writes have been applied since):
// the layer applies the list's own writes to them as it plays.
void PushStartLayout(const DlScanResult& scan, const std::optional<VtxStateSnapshot>& saved, bool listWrites) {
  if (!listWrites || !saved) {
    ApplyTesseraVtxDesc();
    ApplyTesseraVtxAttrFmtForDisplayList(scan.vtxFmt, scan.mixedFormats);
    return;
  }
  const VtxStateSnapshot end = VtxStateSnapshot::Take();
  saved->Restore();
  ApplyTesseraVtxDesc();
  ApplyTesseraVtxAttrFmtForDisplayList(scan.vtxFmt, scan.mixedFormats);
  end.Restore();
}

void Play(const uint8_t* list, uint32_t size, const PlayPlan& plan, const std::optional<VtxStateSnapshot>& saved) {
  const bool playable = plan.scanOk && (!plan.needsStateReplay || (plan.flattenOk && !plan.bytes.empty()));
  if (playable) {
    const DlScanResult& scan = *plan.scan;
    PushStartLayout(scan, saved, plan.needsStateReplay);
    const bool arrays = ApplyTesseraArraysForDisplayList(scan.maxIndex, scan.indexUsed, scan.vtxFmt);
    const bool matrices = ApplyTesseraIndexedXFArraysForDisplayList(scan.xfMaxIndex, scan.xfElementBytes, scan.xfUsed);
    if (arrays && matrices) {
      PlayInLayer(plan.bytes);
      return;
    }
  }
  Interpret(list, size, saved);
}

// A cached record whose CP writes take the vertex state to the list's end, as its scan did.
void PlayCached(const uint8_t* list, uint32_t size, const DlScanCacheRecord& record) {
  std::optional<VtxStateSnapshot> saved;
  if (!record.cpWrites.empty()) {
    saved = VtxStateSnapshot::Take();
    for (const DlCpWrite& write : record.cpWrites) GxCpDecode::ApplyCpRegWrite(write.reg, write.value);
  }
  const Bytes bytes = record.flattenIdentity ? Bytes(list, size) : Bytes(record.flattened);
  Play(list, size, {&record.scan, record.scanOk, record.needsStateReplay, record.flattenOk, bytes}, saved);
}

void PlayList(uint32_t address, const uint8_t* list, uint32_t size) {
  const bool cacheable = size <= kMaxCachedListBytes;
  const uint32_t canonical = CanonicalizeGxMainRamAddress(address);
  uint64_t key = 0, vtxStateKey = 0, byteHash = 0;
  if (cacheable) {
    vtxStateKey = CurrentVtxStateKey();
    key = DlScanCacheKey(canonical, size, vtxStateKey);
    byteHash = XXH3_64bits(list, size);
    const DlScanCacheRecord* record = DlScanCache::Find(key);
    // Game stores into a list are not observed: a record is used only for the very bytes it was made from.
    if (record != nullptr && record->address == canonical && record->length == size &&
        record->vtxStateKey == vtxStateKey && record->byteHash == byteHash) {
      ++DlScanCache::Stats().hits;
      PlayCached(list, size, *record);
      return;
    }
    ++DlScanCache::Stats().misses;
  }
  if (IsStateOnlyList(list, size)) {
    PlayInLayer(Bytes(list, size));
    return;
  }
  DlScanCacheRecord scanned;
  const std::optional<VtxStateSnapshot> saved = VtxStateSnapshot::Take();
  DlNestBudget scanBudget;
  DlIndexScanVisitor scan(&scanned.scan, &scanned.cpWrites, &scanBudget);
  scanned.scanOk = WalkDisplayList(list, size, scan, 0);
  const DlScanResult& result = scanned.scan;
  scanned.needsStateReplay = result.hasArrayWrites || result.hasNestedCall || result.hasCpWrites;
  scanned.flattenIdentity = true;
  Bytes bytes(list, size);
  std::vector<uint8_t>& flattened = FlattenDisplayListScratch();
  if (scanned.needsStateReplay) {
    saved->Restore();
    flattened.clear();
    DlFlattenVisitor flatten{&flattened, result.hasArrayWrites, &scanned.flattenIdentity, {}};
    scanned.flattenOk = WalkDisplayList(list, size, flatten, 0);
    if (!scanned.flattenOk) {
      bytes = {};
    } else if (!scanned.flattenIdentity) {
      bytes = Bytes(flattened);
    }
  }
  PlayPlan plan{&scanned.scan, scanned.scanOk, scanned.needsStateReplay, scanned.flattenOk, bytes};
  if (cacheable && scanned.scanOk && !result.hasNestedCall && (!scanned.needsStateReplay || scanned.flattenOk)) {
    scanned.address = canonical;
    scanned.length = size;
    scanned.vtxStateKey = vtxStateKey;
    scanned.byteHash = byteHash;
    if (scanned.needsStateReplay && !scanned.flattenIdentity) scanned.flattened = flattened;
    plan.scan = &DlScanCache::Store(key, std::move(scanned)).scan;
  }
  Play(list, size, plan, saved);
}
}  // namespace
}  // namespace GxBridge

extern "C" void GX__CallDisplayList_80039910(uint32_t list, uint32_t byteCount) {
  if (list == 0 || byteCount == 0) return;
  const uint8_t* host = GxBridge::GuestPointer(list, byteCount);
  if (host == nullptr) return;
  try {
    GxBridge::PlayList(list, host, byteCount);
  } catch (const std::exception&) {
  }
}

extern "C" void GxNotifyDisplayListMemoryWrite(uint32_t address, uint32_t size) {
  if (size == 0) return;
  const uint32_t canonical = CanonicalizeGxMainRamAddress(address);
  if (canonical >= GxGuestWrite::kTrackedEnd) return;
  GxGuestWrite::BumpGenerations(canonical, size);
}
