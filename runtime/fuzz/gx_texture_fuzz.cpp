// Fuzz target: GX texture and palette conversion over any format, size and mip count and short sources.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessera/core/config.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/decoding/gx_texture_layout.h"
#include "tessera/decoding/texture_conversion.h"
#include "tessera/decoding/tlut_conversion.h"

namespace {
using namespace tessera::gfx;

constexpr uint32_t kFormats[] = {GX_TF_I4,     GX_TF_I8,   GX_TF_IA4,   GX_TF_IA8, GX_TF_RGB565,
                                 GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_C4,   GX_TF_C8,  GX_TF_C14X2,
                                 GX_TF_CMPR,   GX_TF_Z8,   GX_TF_Z16,   GX_TF_Z24X8, GX_TF_R8_PC,
                                 GX_TF_RGBA8_PC};
// format, width (2 bytes), height (2 bytes), mip count, palette format, palette entries; then the texture bytes,
// the palette bytes taken from their end.
constexpr size_t kHeaderBytes = 8;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The result holds every texel of the chain, or nothing.
void check_size(const ConvertedTexture& result, uint32_t width, uint32_t height, uint32_t texelBytes) {
  if (result.data.length == 0) return;
  check(result.width == width && result.height == height);
  check(result.data.length == mip_chain_texels(width, height, result.mipCount) * texelBytes);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  tessera::g_config.minimumLogLevel = LOG_ERROR;
  const uint32_t format = kFormats[data[0] % std::size(kFormats)];
  const uint32_t width = (data[1] | data[2] << 8) % 1025;
  const uint32_t height = (data[3] | data[4] << 8) % 1025;
  const uint32_t mipCount = data[5] % 16;
  const auto tlutFormat = static_cast<GXTlutFmt>(data[6] % 3);
  const uint16_t entryCount = data[7];
  // Exact-size copies, so that a read past a source's end is a read past its allocation.
  const size_t textureBytes = size - kHeaderBytes;
  const std::vector<uint8_t> texture(data + kHeaderBytes, data + size);
  const size_t tlutBytes = std::min<size_t>(textureBytes, size_t{entryCount} * 2);
  const std::vector<uint8_t> tlut(data + size - tlutBytes, data + size);

  const ConvertedTexture converted = convert_texture(format, width, height, mipCount, {texture.data(), texture.size()});
  check_size(converted, width, height, is_palette_index_format(format) ? 2 : 4);
  const std::optional<uint64_t> required = tiled_data_size(*tile_layout(format), width, height, converted.mipCount);
  if (converted.data.length != 0) check(required && *required <= texture.size());

  const ConvertedTexture row = convert_tlut(tlut_texture_format(tlutFormat), entryCount, {tlut.data(), tlut.size()});
  check(row.data.length == 0 || row.data.length == size_t{entryCount} * 4);
  if (is_palette_index_format(format)) {
    const ConvertedTexture resolved = convert_texture_palette(format, width, height, mipCount,
                                                              {texture.data(), texture.size()}, tlutFormat,
                                                              entryCount, {tlut.data(), tlut.size()});
    check_size(resolved, width, height, 4);
  }
  return 0;
}
