// How an EFB copy's logical rectangle and size map onto the render target.
#pragma once

#include <cstdint>

#include "tessera/frame/draw_records.h"
#include "tessera/frame/render_target_size.h"

namespace tessera::gx {
// A copy is mapped when the viewport policy is not 2 and both sizes are known.
struct CopyMapping {
  bool mapped;
  gfx::TargetSize logical;
  gfx::TargetSize render;
};
CopyMapping copy_mapping(uint32_t viewportPolicy, gfx::TargetSize logical, gfx::TargetSize render);
// The same for the GX state and the current sizes.
CopyMapping copy_mapping();
// lroundf(length x render / logical), at least 1.
uint32_t map_copy_length(uint32_t length, uint32_t render, uint32_t logical);

// The texture copy's source in render pixels: whole pixels (at least 1 x 1) and the exact float rectangle.
struct TexCopySource {
  gfx::ClipRect rect;
  Vec4 sourceRect;
};
// Unchanged when the copy is not mapped.
TexCopySource map_tex_copy_source(const gfx::ClipRect& source, const CopyMapping& mapping);
}  // namespace tessera::gx
