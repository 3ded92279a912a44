// The game's GXLoadTexObj and GXLoadTlut: a guest texture object bound to one of the eight texture maps of the
// graphics layer (a 1 x 1 placeholder for what it cannot sample), the host object re-initialised only when the
// object changed and the load skipped when the map already holds the same binding. Guest thread only.
#pragma once

#include <cstdint>

extern "C" {
void GX__LoadTexObj_80037780(uint32_t obj, uint32_t map);
void GX__LoadTexObjPreLoaded_80037610(uint32_t obj, uint32_t map);
void GX__LoadTlut_80037810(uint32_t obj, uint32_t index);
}

namespace GxTextureBindingContract {
// What a texture map holds, compared field by field.
struct State {
  uint32_t dataAddr = 0;  // canonical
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
  uint32_t guestObj = 0;
};

// True only for equal records and none of the three reasons set.
bool CanSkipHostLoad(const State& previous, const State& next, bool hostReinitialised, bool otherReason,
                     bool dataRepointed);
}  // namespace GxTextureBindingContract

namespace GxTexLoad {
inline constexpr uint32_t kTexMapCount = 8;
inline constexpr uint32_t kTlutSlotCount = 20;

// Guarded by the texture-object mutex; a zero record matches no real load.
extern GxTextureBindingContract::State g_boundTexMaps[kTexMapCount];

// Rejections counted by kind; each prints its line while below its cap.
struct RejectionCounts {
  uint32_t invalidTid = 0;  // counts printed lines only
  uint32_t metaLookup = 0;
  uint32_t invalidMeta = 0;
  uint32_t invalidDim = 0;
  uint32_t unknownFormat = 0;
  uint32_t unsupportedFormat = 0;
  uint32_t invalidData = 0;
  uint32_t hostException = 0;
};
extern RejectionCounts g_rejectionCounts;

bool IsLoadableTexFormat(uint32_t format);
// The 1 x 1 placeholder bound to the map and its record cleared; nothing for ids above 7.
void BindUnloadableTexturePlaceholder(uint32_t map);
}  // namespace GxTexLoad
