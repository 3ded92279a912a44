// The copies' steps in the frame: the conversion passes of resolves and palettes, the depth snapshot and the
// EFB-to-RAM read-backs. The entry points fill these at start-up; until then each does nothing.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>

#include "tessera/frame/copy_requests.h"

namespace tessera::gfx {
struct CopyHooks {
  // True when a copy of the GX texture format has a conversion pass.
  bool (*needs_conversion)(uint32_t format) = [](uint32_t) { return false; };
  // A resolve's conversion pass, and its blit.
  void (*convert_copy)(WGPUCommandEncoder encoder, const tex_copy_conv::ConvRequest& request) =
      [](WGPUCommandEncoder, const tex_copy_conv::ConvRequest&) {};
  void (*blit_copy)(WGPUCommandEncoder encoder, const tex_copy_conv::ConvRequest& request) =
      [](WGPUCommandEncoder, const tex_copy_conv::ConvRequest&) {};
  // A palette conversion a pass runs before it is encoded.
  void (*convert_palette)(WGPUCommandEncoder encoder, const tex_palette_conv::ConvRequest& request) =
      [](WGPUCommandEncoder, const tex_palette_conv::ConvRequest&) {};
  // Taken when a frame or batch is sealed; the snapshot follows the last pass of a real render.
  depth_peek::FrameMapping (*capture_depth_mapping)() = [] { return depth_peek::FrameMapping{}; };
  void (*encode_depth_snapshot)(const WGPUCommandEncoder& encoder, const WGPUTextureView& depthView,
                                WGPUExtent3D depthSize, uint32_t sampleCount,
                                const depth_peek::FrameMapping& mapping) =
      [](const WGPUCommandEncoder&, const WGPUTextureView&, WGPUExtent3D, uint32_t,
         const depth_peek::FrameMapping&) {};
  // EFB-to-RAM copies: written before a frame ends, readied at its seal, dropped when not sealed, encoded after
  // the sealed frame's final render.
  void (*flush_ram_copies)() = [] {};
  void (*seal_ram_downloads)() = [] {};
  void (*cancel_ram_copies)() = [] {};
  void (*encode_ram_downloads)(WGPUCommandEncoder encoder) = [](WGPUCommandEncoder) {};
};

inline CopyHooks& copy_hooks() {
  static CopyHooks hooks;
  return hooks;
}
}  // namespace tessera::gfx
