// The WGSL of the EFB copy conversions: shared preambles, the blit fragment and one row per copy format.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <span>
#include <string>

namespace tessera::gfx::tex_copy_conv {
struct ConvPipeline {
  uint32_t format;  // GXTexFmt
  const char* fragment;
  WGPUTextureFormat outputFormat;
  const char* label;
};

extern const char* const ShaderPreamble;
extern const char* const FragPassthrough;
// Assembled once from the declarations with the vertex stage, the depth fetch and the depth filter.
const std::string& DepthShaderPreamble();
std::span<const ConvPipeline> ConvPipelines();
std::span<const ConvPipeline> DepthConvPipelines();
}  // namespace tessera::gfx::tex_copy_conv
