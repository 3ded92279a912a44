// The plain records a recorded draw is made of: rectangles, colours, and the clear and GX draw payloads.
#pragma once

#include <webgpu/webgpu.h>

#include <array>
#include <cstdint>

#include "tessera/frame/staging.h"

namespace tessera {
struct Vec4 {
  float x, y, z, w;
};
}  // namespace tessera

namespace tessera::gfx {
struct ClipRect {
  int32_t x, y, width, height;
};

// Seeds a pipeline handle; also the pipeline kind of a recorded draw.
enum class ShaderType : uint8_t { Clear = 0, Gx = 1 };

namespace clear {
// Key of an EFB clear pipeline; hashed and stored as its raw 12 bytes.
struct PipelineConfig {
  uint32_t version;
  uint32_t msaaSamples;
  uint8_t colorUpdate;
  uint8_t alphaUpdate;
  uint8_t depthUpdate;
  uint8_t pad;
};
static_assert(sizeof(PipelineConfig) == 12);

struct DrawData {
  uint64_t pipeline;
  Range uniformRange;  // 16 bytes: the clamped depth, then zeros; written when pushed empty
  std::array<double, 4> color;
  float depth;
  bool scissorEnabled;
  ClipRect scissor;
};
}  // namespace clear
}  // namespace tessera::gfx

namespace tessera::gx {
struct GXBindGroups {
  uint64_t textureBindGroup;  // bind-group cache handle, 0 none
  WGPUBindGroup group;        // null none
};

struct DrawData {
  uint64_t pipeline;
  gfx::Range vertRange;
  gfx::Range idxRange;  // 16-bit indices
  gfx::Range uniformRange;
  std::array<gfx::Range, 3> interpolatedRanges;  // per in-between slot, zero when none
  uint32_t vertexCount;
  uint32_t indexCount;  // per instance
  uint32_t instanceCount;
  bool expanded;  // lines and points: one quad per instance
  GXBindGroups bindGroups;
  uint32_t dstAlpha;  // 0xFFFFFFFF none
};
}  // namespace tessera::gx
