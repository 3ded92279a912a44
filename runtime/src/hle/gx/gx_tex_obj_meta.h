// Host records of the game's GXTexObj and GXTlutObj objects, keyed by their guest addresses: the metadata last
// accepted, the guest words last read, the host objects handed to the graphics layer, and an index of the guest
// memory their images occupy so that a DMA-style write marks exactly the affected objects dirty.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "tessera/core/gx_objects.h"

namespace GxTexObj {
struct TexObjMeta {
  uint32_t dataAddr = 0;  // canonical or physical form; 0 = none
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t format = 0;
  uint32_t wrapS = 0;
  uint32_t wrapT = 0;
  uint32_t tlutName = 0;
  uint32_t minFilter = 0;
  uint32_t magFilter = 0;
  float minLod = 0;
  float maxLod = 0;
  float lodBias = 0;
  uint32_t maxAniso = 0;
  uint8_t biasClamp = 0;
  uint8_t edgeLod = 0;
  uint8_t mipmap = 0;
  uint32_t userData = 0;
  uint8_t dirty = 1;  // the image may differ from what the host texture last received
};

struct HostTexObj {
  GXTexObj_ obj{};
  bool live = false;         // must be destroyed before reuse
  bool constructed = false;  // initialised for this guest object
  bool imageBound = false;
};

struct TexObjSlot {
  TexObjMeta meta;
  uint32_t guestAddr = 0;
  std::unique_ptr<HostTexObj> host;
  uint64_t shadow[4] = {};
  uint8_t shadowValid = 0;
  uint32_t intervalStart = 0;
  uint32_t intervalSize = 0;
  uint8_t indexed = 0;
  uint8_t pending = 0;
};

struct TexObjIntervalEntry {
  uint32_t start;  // canonical
  uint32_t size;
  uint32_t guestAddr;
  TexObjSlot* slot;
};

struct TlutObjMeta {
  uint32_t dataAddr = 0;  // canonical
  uint16_t entries = 0;
  uint32_t format = 0;
  uint8_t dirty = 1;
};

struct HleTlutObj {
  GXTlutObj obj{};
  bool live = false;
  bool constructed = false;
};

// Guarded by g_texObjMutex: the slots, their host objects and the interval index.
extern std::mutex g_texObjMutex;
extern std::unordered_map<uint32_t, TexObjSlot> g_TexObjMeta;
extern TexObjSlot* g_texObjSlotMemo;
extern uint32_t g_texObjSlotMemoAddr;
extern std::vector<TexObjIntervalEntry> g_texObjIntervals;
extern std::vector<TexObjSlot*> g_texObjIntervalsPending;
extern uint32_t g_texObjIntervalMaxSize;
extern bool g_texObjIntervalsRebuildAll;

// Guarded by g_tlutObjMutex.
extern std::mutex g_tlutObjMutex;
extern std::map<uint32_t, TlutObjMeta> g_TlutObjMeta;
extern std::map<uint32_t, HleTlutObj> g_HostTlutObjMap;
extern uint64_t g_tlutObjBoundsStart;
extern uint64_t g_tlutObjBoundsEnd;
extern bool g_tlutObjBoundsDirty;

// PC and LR of the calling thread's guest context for log lines, 0 without one.
uint32_t CallerPc();
uint32_t CallerLr();

// A set of texture formats below 64 as a bit mask.
constexpr uint64_t FormatSet(std::initializer_list<uint32_t> formats) {
  uint64_t set = 0;
  for (const uint32_t format : formats) set |= uint64_t{1} << format;
  return set;
}
constexpr bool InFormatSet(uint64_t set, uint32_t format) { return format < 64 && ((set >> format) & 1) != 0; }

bool IsKnownTexFormat(uint32_t format);
bool IsPaletteTexFormat(uint32_t format);
bool IsKnownTlutFormat(uint32_t format);
// Image address, width and height set and a known format.
bool IsUsable(const TexObjMeta& meta);
// Equal in everything the sampler sees except the image address and the dirty mark.
bool SameSampling(const TexObjMeta& a, const TexObjMeta& b);
// GXGetTexBufferSize for the record, its maximum LOD clamped to 0-255.
uint32_t TexObjBufferSize(const TexObjMeta& meta);

// Hardware minification filter code <-> GX filter value.
uint32_t MinFilterFromHw(uint32_t code);
inline constexpr uint32_t kGxToHwMinFilter[8] = {0, 4, 1, 5, 2, 6, 0, 0};

// The functions below expect g_texObjMutex held.
TexObjSlot* FindTexObjSlot(uint32_t obj);
TexObjSlot& FindOrCreateTexObjSlot(uint32_t obj);
void QueueTexObjSlot(TexObjSlot& slot);
void RefreshTexObjShadow(TexObjSlot& slot);
// Find or create, queue for the index, refresh the shadow; callers then overwrite meta.
TexObjSlot& GetTexObjMeta(uint32_t obj);
bool ReadTexObjShadow(uint32_t obj, uint64_t out[4]);
TexObjMeta ExtractTexObjMetaFromGuest(uint32_t obj);
bool TryGetOrExtractTexObjMeta(uint32_t obj, TexObjMeta& out);
// A fresh live host object for the slot (a live previous one is destroyed), not yet constructed.
HostTexObj& CreateHostTexObj(uint32_t obj);
// The constructed host object, or null.
HostTexObj* TryGetHostTexObj(uint32_t obj);
void RebuildTexObjIntervalsLocked();

// Take their own mutex.
void MarkTexObjsDirtyForRange(uint32_t guestAddr, uint32_t length);
void MarkTlutObjsDirtyForRange(uint32_t guestAddr, uint32_t length);

// The functions below expect g_tlutObjMutex held.
TlutObjMeta& GetTlutObjMeta(uint32_t obj);
HleTlutObj& CreateHostTlutObj(uint32_t obj);
HleTlutObj& GetHostTlutObj(uint32_t obj);
}  // namespace GxTexObj

// The guest-RAM notice listener: the texture and palette objects over the written range become dirty (the copy
// textures made there are dropped first).
void MarkGxObjectsDirtyForDmaWrite(uint32_t guestAddr, uint32_t length);
