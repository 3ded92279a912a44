// The console GX API's value types and enumerations as the layer's entry points take them.
#pragma once

#include <cstdint>

// RGBA8, red in the first byte in memory.
struct GXColor {
  uint8_t r, g, b, a;
};
// Signed components of which the low 11 bits are used.
struct GXColorS10 {
  int16_t r, g, b, a;
};

enum GXAttr : uint32_t {
  GX_VA_PNMTXIDX = 0,
  GX_VA_TEX0MTXIDX = 1,
  GX_VA_TEX7MTXIDX = 8,
  GX_VA_POS = 9,
  GX_VA_NRM = 10,
  GX_VA_CLR0 = 11,
  GX_VA_CLR1 = 12,
  GX_VA_TEX0 = 13,
  GX_VA_TEX7 = 20,
  GX_POS_MTX_ARRAY = 21,
  GX_NRM_MTX_ARRAY = 22,
  GX_TEX_MTX_ARRAY = 23,
  GX_LIGHT_ARRAY = 24,
  GX_VA_NBT = 25,
  GX_VA_NULL = 255,
};
enum GXAttrType : uint32_t { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };
enum GXCompCnt : uint32_t { GX_POS_XY = 0, GX_POS_XYZ = 1, GX_NRM_XYZ = 0, GX_NRM_NBT = 1, GX_NRM_NBT3 = 2 };
enum GXCompType : uint32_t { GX_U8 = 0, GX_S8 = 1, GX_U16 = 2, GX_S16 = 3, GX_F32 = 4, GX_RGBA8 = 5 };
using GXVtxFmt = uint32_t;
using GXTexFmt = uint32_t;
using GXTlutFmt = uint32_t;
using GXTexMapID = uint32_t;

// Descriptor and attribute-format list entries; lists end with attr GX_VA_NULL.
struct GXVtxDescList {
  GXAttr attr;
  GXAttrType type;
};
struct GXVtxAttrFmtList {
  GXAttr attr;
  GXCompCnt cnt;
  GXCompType type;
  uint8_t frac;
};

struct GXLightObj {
  GXColor color;
  float a0, a1, a2;
  float k0, k1, k2;
  float px, py, pz;
  float nx, ny, nz;
};

// Opaque: the layer has no hardware FIFO.
struct GXFifoObj {
  uint8_t pad[128];
};
