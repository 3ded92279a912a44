// Two steps of the engine's rendering replaced natively and bound to no guest address: the light texture's last
// TEV set-up with its corner quad, and the end of the asynchronous display's render.
#include <bit>

#include "cpu/cpu_context.h"
#include "cpu/indirect_dispatch.h"
#include "hle/gx/gx_api_table.h"
#include "hle/gx/gx_begin.h"
#include "hle/gx/gx_engine_draw.h"
#include "memory/gather_pipe.h"
#include "memory/memory.h"

namespace {
constexpr uint32_t kStageCount = 0x75;   // u8: the light texture's TEV stages per pass
constexpr uint32_t kLightCount = 0x78;   // u16
constexpr uint32_t kMode = 0x44;         // u32: 2 picks the other quad origin
constexpr uint32_t kSetupState = 0x74;   // u8
constexpr GXColor kOpaqueBlack{0, 0, 0, 255};

float SmallDataFloat(uint32_t smallDataBase, uint32_t offset) {
  return std::bit_cast<float>(Memory::Read32(smallDataBase - offset));
}

void EmitCorner(uint32_t corner, float s, float t) {
  GX_HLE_FIFO_Write8(corner);
  GX_HLE_FIFO_WriteFloat(s);
  GX_HLE_FIFO_WriteFloat(t);
}
}  // namespace

extern "C" void EGG__LightTexture__SetupTevFinish_HLE_8022e2bc(CpuContext* ctx) {
  const uint32_t self = ctx->r[3];
  const uint32_t stages = Memory::Read8(self + kStageCount);
  const uint32_t lights = Memory::Read16(self + kLightCount);
  if (stages != 0 && lights % stages != 0) {
    const GxBridge::GxApi& gx = GxBridge::Gx();
    for (uint32_t i = lights % stages; i < stages; ++i) {
      gx.setTevColor(i + 1, kOpaqueBlack);
      gx.setTevKColor(i, kOpaqueBlack);
    }
    const uint32_t r2 = ctx->r[2];
    const float origin = SmallDataFloat(r2, Memory::Read32(self + kMode) == 2 ? 0x61AC : 0x61D0);
    const float size = SmallDataFloat(r2, 0x6310);
    GX__Begin_800357d0(0x80, 0, 4);
    EmitCorner(0, origin, origin);
    EmitCorner(1, origin, origin - size);
    EmitCorner(2, origin + size, origin - size);
    EmitCorner(3, origin + size, origin);
  }
  Memory::Write8(self + kSetupState, 2);
}

extern "C" void EGG__AsyncDisplay__endRender_HLE_8020ff9c(CpuContext* ctx) {
  ctx->lr = 0x8020FF9C;
  InvokeIndirectCpu(0x80219FB4, ctx);
  InvokeIndirectCpu(0x80035410, ctx);
}
