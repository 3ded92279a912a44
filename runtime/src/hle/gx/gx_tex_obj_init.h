// The game's texture- and palette-object initialisers, setters and getters: the guest GXTexObj words as the
// console library lays them out, the bridge's record of the object and its host object kept in step.
// Guest thread only.
#pragma once

#include <cstdint>

#include "hle/gx/gx_tex_obj_meta.h"

extern "C" {
void GX__InitTexObj_80037030(uint32_t obj, uint32_t image, uint32_t width, uint32_t height, uint32_t format,
                             uint32_t wrapS, uint32_t wrapT, uint32_t mipmap);
void GX__InitTexObjCI_80037240(uint32_t obj, uint32_t image, uint32_t width, uint32_t height, uint32_t format,
                               uint32_t wrapS, uint32_t wrapT, uint32_t mipmap, uint32_t tlutName);
void GX__InitTexObjLOD_80037290(uint32_t obj, uint32_t minFilter, uint32_t magFilter, float minLod, float maxLod,
                                float lodBias, uint32_t biasClamp, uint32_t edgeLod, uint32_t maxAniso);
void GX__InitTexObjWrapMode_800373b0(uint32_t obj, uint32_t wrapS, uint32_t wrapT);
void GX__InitTexObjTlut_800373d0(uint32_t obj, uint32_t tlutName);
void GX__InitTexObjFilter_800373e0(uint32_t obj, uint32_t minFilter, uint32_t magFilter);
void GX__InitTexObjUserData_80037410(uint32_t obj, uint32_t userData);
// Bound to no guest address: the game has no caller of it.
void GX__InitTexObjLODBias_80170b94(uint32_t obj, float lodBias);
void GX__GetTexObjAll_80037430(uint32_t obj, uint32_t image, uint32_t width, uint32_t height, uint32_t format,
                               uint32_t wrapS, uint32_t wrapT, uint32_t mipmap);
void GX__GetTexObjLODAll_80037520(uint32_t obj, uint32_t minFilter, uint32_t magFilter, uint32_t minLod,
                                  uint32_t maxLod, uint32_t lodBias, uint32_t biasClamp, uint32_t edgeLod,
                                  uint32_t maxAniso);
void GX__InitTlutObj_800377e0(uint32_t obj, uint32_t palette, uint32_t format, uint32_t entries);
}

namespace GxTexObj {
// The 32 guest bytes of a freshly initialised object.
void WriteGuestTexObj(uint32_t obj, uint32_t canonicalImage, uint32_t width, uint32_t height, uint32_t format,
                      uint32_t wrapS, uint32_t wrapT, bool mipmap, bool colourIndexed, uint32_t tlutName);
// A palette record the graphics layer can read: set, of a known format and inside guest memory (logged if not).
bool ValidateTlutData(uint32_t obj, const TlutObjMeta& meta);
// floor(log2(max(width, height))), 0 for an empty or 1 x 1 texture.
uint32_t MipLevelCount(uint32_t width, uint32_t height);
// The host view of a texture image with its full size.
const void* TexImagePointer(uint32_t image, const TexObjMeta& meta);
}  // namespace GxTexObj
