// The part of the decoded GX state that the frame lifecycle reads (the EFB clear and the render viewport).
#pragma once

#include <cstdint>

#include "tessera/bp_shadow.h"
#include "tessera/gpu.h"
#include "tessera/render_pass.h"

namespace tessera::gx {
struct GXState {
  Vec4 clearColor{0, 0, 0, 1};  // each channel / 255
  uint32_t clearDepth = 0xFFFFFF;
  webgpu::Viewport renderViewport{};
  gfx::ClipRect renderScissor{};
  bool stateDirty = true;
  BpRegisters bpRegisters = initial_bp_registers();  // last full word per register; 0xFE the write mask
};
extern GXState g_gxState;
}  // namespace tessera::gx
