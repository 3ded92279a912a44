// The game's GXLoadTexObj and GXLoadTlut: a guest texture object bound to one of the eight texture maps of the
// graphics layer (a 1 x 1 placeholder for what it cannot sample), the host object re-initialised only when the
// object changed and the load skipped when the map already holds the same binding. Guest thread only.
#pragma once

#include <cstdint>

#include "hle/gx/gx_tex_obj_meta.h"

extern "C" {
void GX__LoadTexObj_80037780(uint32_t obj, uint32_t map);
void GX__LoadTexObjPreLoaded_80037610(uint32_t obj, uint32_t map);
void GX__LoadTlut_80037810(uint32_t obj, uint32_t index);
}

namespace GxTextureBindingContract {
// What a texture map holds, compared field by field: the sanitised record of the load with its image address in
// canonical form, the guest object in place of the user data and no dirty mark.
struct State {
  uint32_t guestObj = 0;
  GxTexObj::TexObjMeta meta{.dirty = 0};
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

bool IsLoadableTexFormat(uint32_t format);
// The 1 x 1 placeholder bound to the map and its record cleared; nothing for ids above 7.
void BindUnloadableTexturePlaceholder(uint32_t map);
}  // namespace GxTexLoad
