// Checks a GX texture's sizes against its data, then decodes every level with the format's decoder.
#include "tessera/decoding/texture_conversion.h"

#include <algorithm>

#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/decoding/arb_mip_check.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/decoding/gx_texture_layout.h"
#include "tessera/decoding/texture_decode.h"

namespace tessera::gfx {
namespace {
// Produces host texels for one GX texture, or an empty result that leaves the source bytes to the
// caller. convert_texture settles the mip count first, because the required size depends on it,
// and calls decode only once the data is known to hold every stored tile. The decoded bytes, not
// the source, then go to arb_mip_check.
constexpr Module Log{"tessera::gfx"};

// Depth formats share the decoder of the colour format with the same tile layout. Every format
// tile_layout accepts has a case here except GX_TF_RGBA8_PC, for which convert_texture returns
// before the call, so a format added there needs a case here too.
ByteBuffer decode(uint32_t gxFormat, uint32_t width, uint32_t height, uint32_t mipCount, ArrayRef<uint8_t> data) {
  switch (gxFormat) {
    case GX_TF_I4: return DecodeTiled<TextureDecoderI4>(width, height, mipCount, data);
    case GX_TF_I8:
    case GX_TF_Z8: return DecodeTiled<TextureDecoderI8>(width, height, mipCount, data);
    case GX_TF_IA4: return DecodeTiled<TextureDecoderIA4>(width, height, mipCount, data);
    case GX_TF_IA8:
    case GX_TF_Z16: return DecodeTiled<TextureDecoderIA8>(width, height, mipCount, data);
    case GX_TF_RGB565: return DecodeTiled<TextureDecoderRGB565>(width, height, mipCount, data);
    case GX_TF_RGB5A3: return DecodeTiled<TextureDecoderRGB5A3>(width, height, mipCount, data);
    case GX_TF_RGBA8:
    case GX_TF_Z24X8: return DecodeTiled<TextureDecoderRGBA8>(width, height, mipCount, data);
    case GX_TF_C4: return DecodeTiled<TextureDecoderC4>(width, height, mipCount, data);
    case GX_TF_C8: return DecodeTiled<TextureDecoderC8>(width, height, mipCount, data);
    case GX_TF_C14X2: return DecodeTiled<TextureDecoderC14X2>(width, height, mipCount, data);
    case GX_TF_CMPR: return BuildRGBA8FromCMPR(width, height, mipCount, data);
    // This format is stored in plain rows without tiles, so the number of texels is all the
    // decoder needs.
    case GX_TF_R8_PC: return DecodeLinear<TextureDecoderI8>(mip_chain_texels(width, height, mipCount), data);
    default: Log.fatal("RequiredTextureDataSize: unknown texture format {}", gxFormat);
  }
}
}  // namespace

ConvertedTexture convert_texture(uint32_t gxFormat, uint32_t width, uint32_t height, uint32_t mipCount,
                                 ArrayRef<uint8_t> data) {
  // Static, so that each cap carries over between calls. A zero side and an overflowing size share
  // invalidCap.
  static WarningCap clampCap{"convert_texture: clamping mip count"};
  static WarningCap invalidCap{"convert_texture: invalid texture"};
  static WarningCap shortCap{"convert_texture: invalid data size"};
  static WarningCap unknownLengthCap{"convert_texture: data of unknown length"};

  // Zero becomes one level and a count above the limit is cut: 8 x 8 has four levels, so 10
  // becomes 4. Both cases reach the warning below.
  const uint32_t usedMips = mipCount == 0 ? 1 : std::min(mipCount, mip_level_limit(width, height));
  if (usedMips != mipCount) {
    warn_capped(Log, clampCap, "convert_texture: clamping mip count {} to {} for {}x{} texture", mipCount, usedMips,
                width, height);
  }
  // mip_extent raises a zero side to 1, so without this check an empty texture would be sized and
  // decoded as if it had texels.
  if (width == 0 || height == 0) {
    warn_capped(Log, invalidCap, "convert_texture: invalid {}x{} texture with {} mip levels", width, height,
                usedMips);
    return {};
  }
  const std::optional<TileLayout> tile = tile_layout(gxFormat);
  // The dereference of `tile` below relies on this call not returning.
  if (!tile) Log.fatal("RequiredTextureDataSize: unknown texture format {}", gxFormat);
  // Counts stored tiles, not visible texels: a 5 x 5 GX_TF_I4 texture still needs a whole 32-byte
  // tile.
  const std::optional<uint64_t> required = tiled_data_size(*tile, width, height, usedMips);
  if (!required) {
    warn_capped(Log, invalidCap, "convert_texture: invalid {}x{} texture with {} mip levels", width, height,
                usedMips);
    return {};
  }
  // Nothing bounds the reads of a view without a length, so it is refused like a short one; the linear RGBA8 host
  // format is uploaded as it is anyway.
  if (data.size == kUnknownLength) {
    if (gxFormat == GX_TF_RGBA8_PC) return {};
    warn_capped(Log, unknownLengthCap,
                "convert_texture: data of unknown length for {}x{} texture with {} mip levels (expected {} bytes)",
                width, height, usedMips, *required);
    return {};
  }
  // Surplus bytes are accepted and left unread. Past this check every tile is present, so the
  // decoders do not fall back to zero texels.
  if (data.data == nullptr || data.size < *required) {
    warn_capped(Log, shortCap,
                "convert_texture: invalid data size {} for {}x{} texture with {} mip levels (expected at least {} "
                "bytes)",
                data.data == nullptr ? 0 : data.size, width, height, usedMips, *required);
    return {};
  }
  // Placed after the size checks so that short data in this format is still warned about, although
  // the result is empty either way.
  if (gxFormat == GX_TF_RGBA8_PC) return {};

  ConvertedTexture result;
  result.data = decode(gxFormat, width, height, usedMips, data);
  // Has to match the decoder's texel size: two bytes for the palette index formats, four for the
  // others.
  result.format = is_palette_index_format(gxFormat) ? WGPUTextureFormat_R16Sint : WGPUTextureFormat_RGBA8Unorm;
  result.width = width;
  result.height = height;
  result.mipCount = usedMips;
  // An average of palette indices is not an average of their colours, and arb_mip_check expects
  // four bytes per texel, so index formats are left out.
  if (!is_palette_index_format(gxFormat) && usedMips >= 2) {
    result.hasArbitraryMips =
        arb_mip_check(width, height, usedMips, ArrayRef<uint8_t>{result.data.data, result.data.length});
  }
  return result;
}
}  // namespace tessera::gfx
