// GX texture and palette (TLUT) objects: caller-owned records, their loads with object ids and data versions,
// texture-coordinate scales, and the texture bookkeeping the swapchain resize calls.
#pragma once

#include <cstdint>

#include "tessera/core/gx_objects.h"
#include "tessera/core/gx_types.h"

using GXTexObj = GXTexObj_;

namespace tessera::gx {
inline constexpr uint8_t kTexObjMipmap = 0x01;
inline constexpr uint8_t kTexObjDirectColor = 0x02;

// The size and format a loaded texture map stands for: the explicit fields, else those packed in image 0.
uint32_t effective_width(const GXTexObj_& obj);
uint32_t effective_height(const GXTexObj_& obj);
uint32_t effective_format(const GXTexObj_& obj);
}  // namespace tessera::gx

// Game thread only. An exhausted id counter is fatal.
void GXInitTexObj(GXTexObj* obj, const void* data, uint16_t width, uint16_t height, GXTexFmt format,
                  uint32_t wrapS, uint32_t wrapT, bool mipmap);
void GXInitTexObjCI(GXTexObj* obj, const void* data, uint16_t width, uint16_t height, uint32_t format,
                    uint32_t wrapS, uint32_t wrapT, bool mipmap, uint32_t tlutName);
void GXInitTexObjLOD(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt, float minLod, float maxLod, float lodBias,
                     bool biasClamp, bool edgeLod, uint32_t maxAniso);
// The only single-field setter that bumps the data version.
void GXInitTexObjData(GXTexObj* obj, const void* data);
void GXInitTexObjWrapMode(GXTexObj* obj, uint32_t wrapS, uint32_t wrapT);
void GXInitTexObjTlut(GXTexObj* obj, uint32_t tlutName);
void GXInitTexObjFilter(GXTexObj* obj, uint32_t minFilt, uint32_t magFilt);
void GXInitTexObjMaxLOD(GXTexObj* obj, float lod);
void GXInitTexObjMinLOD(GXTexObj* obj, float lod);
void GXInitTexObjLODBias(GXTexObj* obj, float bias);
void GXInitTexObjBiasClamp(GXTexObj* obj, bool on);
void GXInitTexObjEdgeLOD(GXTexObj* obj, bool on);
void GXInitTexObjMaxAniso(GXTexObj* obj, uint32_t maxAniso);
void GXInitTexObjUserData(GXTexObj* obj, void* userData);
void* GXGetTexObjUserData(const GXTexObj* obj);
void GXDestroyTexObj(GXTexObj* obj);
// Modifies the object in place (register numbers of the map in the top bytes).
void GXLoadTexObj(GXTexObj* obj, GXTexMapID map);
uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, bool mipmap, uint8_t maxLod);

const void* GXGetTexObjData(const GXTexObj* obj);
uint32_t GXGetTexObjTlut(const GXTexObj* obj);
bool GXGetTexObjMipMap(const GXTexObj* obj);
uint16_t GXGetTexObjWidth(const GXTexObj* obj);
uint16_t GXGetTexObjHeight(const GXTexObj* obj);
GXTexFmt GXGetTexObjFmt(const GXTexObj* obj);
uint32_t GXGetTexObjWrapS(const GXTexObj* obj);
uint32_t GXGetTexObjWrapT(const GXTexObj* obj);

// The same pointer, format and count keep one id; changed palette bytes give a new version.
void GXInitTlutObj(GXTlutObj* tlut, const void* data, GXTlutFmt format, uint16_t entries);
void GXInitTlutObjData(GXTlutObj* tlut, const void* data);
void GXLoadTlut(const GXTlutObj* tlut, uint32_t slot);
void GXDestroyTlutObj(GXTlutObj* tlut);

void GXSetTexCoordScaleManually(uint32_t coord, bool enable, uint16_t ss, uint16_t ts);
void GXSetTexCoordCylWrap(uint32_t coord, bool s, bool t);
void GXSetTexCoordBias(uint32_t coord, bool s, bool t);
