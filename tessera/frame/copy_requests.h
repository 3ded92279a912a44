// The plain requests the frame hands to the copies' passes: copy and palette conversions, and the mapping of the
// depth snapshot.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <memory>

#include "tessera/frame/staging.h"
#include "tessera/frame/texture.h"

namespace tessera::gfx::tex_copy_conv {
struct ConvRequest {
  uint32_t format;  // GXTexFmt of the copy (of the data, for a blit)
  WGPUTextureView source;
  Range uniform;  // one UVTransform
  std::shared_ptr<TextureRef> destination;
  bool linear;
  bool opaqueAlpha;
};
}  // namespace tessera::gfx::tex_copy_conv

namespace tessera::gfx::tex_palette_conv {
enum Variant : uint8_t { Direct = 0, FromFloat8 = 1, FromFloat4 = 2 };

struct ConvRequest {
  uint8_t variant;  // Direct: integer indices; FromFloat8: index = red x 255; FromFloat4: index = red x 15
  std::shared_ptr<TextureRef> source;
  std::shared_ptr<TextureRef> destination;  // RGBA8, as large as the source
  std::shared_ptr<TextureRef> palette;      // one row, one texel per entry
};
}  // namespace tessera::gfx::tex_palette_conv

namespace tessera::gfx::depth_peek {
// Captured when a frame or batch is sealed and passed back to its encoding.
struct FrameMapping {
  uint32_t logicalWidth;
  uint32_t logicalHeight;
  uint32_t viewportPolicy;  // 0 aspect fit, 1 fill, 2 no scaling, 3 forced 16:9
};
}  // namespace tessera::gfx::depth_peek
