// The GX API's shadow of the console's CP, XF and BP registers, and the lazy flush of its dirty parts.
#pragma once

#include <cstdint>

#include "tessera/core/bit_field.h"

namespace tessera::gx {
// Bits of `GXData::dirtyState`.
namespace dirty {
inline constexpr uint32_t TexCoordScales = 0x01;
inline constexpr uint32_t BpMask = 0x02;
inline constexpr uint32_t GenMode = 0x04;
inline constexpr uint32_t VertexDesc = 0x08;
inline constexpr uint32_t VertexFormats = 0x10;
}  // namespace dirty

struct GXProjectionShadow {
  uint32_t type;
  float params[6];
};

struct GXData {
  uint32_t vcdLo;
  uint32_t vcdHi;
  uint32_t vatA[8];
  uint32_t vatB[8];
  uint32_t vatC[8];
  uint32_t lpSize;
  uint32_t matIdxA;
  uint32_t matIdxB;
  uint32_t ambColor[2];
  uint32_t matColor[2];
  uint32_t suTs0[8];
  uint32_t suTs1[8];
  uint8_t manualScaleMask;
  uint32_t suScis0;
  uint32_t suScis1;
  uint32_t tref[8];
  uint32_t iref;
  uint32_t bpMask;
  uint32_t indTexScale0;
  uint32_t indTexScale1;
  uint32_t tevc[16];
  uint32_t teva[16];
  uint32_t tevKsel[8];
  uint32_t cmode0;
  uint32_t cmode1;
  uint32_t zmode;
  uint32_t peCtrl;
  uint32_t genMode;
  uint32_t texImage0[8];
  uint32_t texMode0[8];
  uint32_t stageTexMap[16];
  uint32_t stageTexEnable;
  uint32_t normalType;
  uint8_t hasNormal;
  uint8_t hasNbt;
  GXProjectionShadow projection;
  float viewport[6];
  uint8_t inDisplayList;
  uint8_t saveContext;
  uint8_t dirtyVat;
  uint32_t dirtyState;
};

extern GXData sGXData;
extern GXData sSavedGXData;
// Always points at sGXData.
extern GXData* const __gx;

// A guest value that would address past a shadow array: warns once per cause and returns true (the call is
// then dropped).
bool out_of_range(const char* entry, uint32_t value, uint32_t limit);
}  // namespace tessera::gx

// The console SDK's internal flush steps. Game thread only.
void __GXSetDirtyState();
void __GXSetSUTexRegs();
void __GXUpdateBPMask();
void __GXSetGenMode();
void __GXSetVCD();
void __GXSetVAT();
void __GXSetMatrixIndex(uint32_t index);
void __SetSURegs(uint32_t texMap, uint32_t coord);
void __GXFlushTextureState();
// Runs the dirty flush when any bit is set.
void __GXFlushDirtyIfSet();
