// Palette rows from TLUT entries, and the CPU lookup of palette indices through them.
#include "tessera/decoding/tlut_conversion.h"

#include <cstring>

#include "tessera/core/capped_warning.h"
#include "tessera/core/logging.h"
#include "tessera/decoding/arb_mip_check.h"
#include "tessera/decoding/gx_texel.h"

namespace tessera::gfx {
namespace {
// Turns big-endian 16-bit palette entries into a one-row RGBA8 texture, and resolves a paletted
// texture to colour on the CPU. The second path decodes the indices first, then the palette
// through convert_tlut, and copies one palette texel per index. Data that cannot be converted
// comes back as an empty ConvertedTexture, which callers here detect by a zero data length, while
// an unsupported palette format is fatal.
constexpr Module Log{"tessera::gfx"};
constexpr uint32_t kEntryBytes = 2;
constexpr uint32_t kRgbaBytes = 4;

// The decoder is a template argument, so the format is chosen once per palette and not once per
// entry.
template <uint32_t (*Expand)(uint16_t)>
void expand_entries(const uint8_t* entries, uint32_t entryCount, uint8_t* out) {
  for (uint32_t i = 0; i < entryCount; ++i) {
    store_rgba8(out + size_t{i} * kRgbaBytes, Expand(load_be16(entries + size_t{i} * kEntryBytes)));
  }
}

uint32_t entry_ia8(uint16_t word) { return texel_ia8(static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)); }
}  // namespace

uint32_t tlut_texture_format(GXTlutFmt tlutFormat) {
  switch (tlutFormat) {
    case GX_TL_IA8: return GX_TF_IA8;
    case GX_TL_RGB565: return GX_TF_RGB565;
    case GX_TL_RGB5A3: return GX_TF_RGB5A3;
  }
  Log.fatal("tlut_texture_format: unsupported tlut format {}", tlutFormat);
}

ConvertedTexture convert_tlut(uint32_t entryFormat, uint32_t entryCount, ArrayRef<uint8_t> data) {
  static WarningCap shortCap{"convert_tlut: invalid data size"};
  // Widened before multiplying: 0x80000000 entries would wrap to 0 bytes in 32 bits and pass the
  // size check.
  const uint64_t needed = uint64_t{entryCount} * kEntryBytes;
  // A view of unknown length bounds nothing, so it counts as holding no entries.
  const uint64_t given = data.data == nullptr || data.size == kUnknownLength ? 0 : data.size;
  if (given < needed) {
    warn_capped(Log, shortCap, "convert_tlut: invalid data size {} for {} entries (expected at least {} bytes)",
                given, entryCount, needed);
    return {};
  }
  ConvertedTexture result;
  result.format = WGPUTextureFormat_RGBA8Unorm;
  result.width = entryCount;
  result.height = 1;
  // Zero entries pass the check above even with null data; the result then has width 0 and no
  // bytes, which convert_texture_palette treats as a failure.
  uint8_t* out = entryCount == 0 ? nullptr : result.data.append_uninitialized(uint64_t{entryCount} * kRgbaBytes);
  switch (entryFormat) {
    case GX_TF_IA8: expand_entries<entry_ia8>(data.data, entryCount, out); break;
    case GX_TF_RGB565: expand_entries<texel_rgb565>(data.data, entryCount, out); break;
    case GX_TF_RGB5A3: expand_entries<texel_rgb5a3>(data.data, entryCount, out); break;
    default: Log.fatal("convert_tlut: unsupported tlut format {}", entryFormat);
  }
  return result;
}

ConvertedTexture convert_texture_palette(uint32_t gxFormat, uint32_t width, uint32_t height, uint32_t mipCount,
                                         ArrayRef<uint8_t> data, GXTlutFmt tlutFormat, uint16_t entryCount,
                                         ArrayRef<uint8_t> tlutData) {
  const ConvertedTexture indices = convert_texture(gxFormat, width, height, mipCount, data);
  // Tested before the format, so that a failed conversion is not reported as a format without
  // indices.
  if (indices.data.length == 0) return {};
  if (indices.format != WGPUTextureFormat_R16Sint) {
    Log.warn("convert_texture_palette: format {} holds no palette indices", gxFormat);
    return {};
  }
  const ConvertedTexture palette = convert_tlut(tlut_texture_format(tlutFormat), entryCount, tlutData);
  if (palette.data.length == 0) return {};

  // The length spans every mip level, so one flat loop resolves them all in their stored order: 40
  // index bytes are 20 texels and become 80 colour bytes.
  const uint64_t texelCount = indices.data.length / kEntryBytes;
  ConvertedTexture result;
  result.format = WGPUTextureFormat_RGBA8Unorm;
  result.width = width;
  result.height = height;
  result.mipCount = indices.mipCount;
  uint8_t* out = result.data.append_uninitialized(texelCount * kRgbaBytes);
  for (uint64_t texel = 0; texel < texelCount; ++texel) {
    const uint8_t* stored = indices.data.data + texel * kEntryBytes;
    // Indices are low byte first, unlike the TLUT entries: bytes 0x34, 0x12 give 0x1234. The value
    // is never negative, so the single comparison below is enough.
    const uint32_t index = stored[0] | stored[1] << 8;
    // Keeps the copy inside the palette row: with 16 entries, index 15 reads bytes 60 to 63 and
    // index 16 would read past the end.
    if (index < entryCount) {
      std::memcpy(out + texel * kRgbaBytes, palette.data.data + size_t{index} * kRgbaBytes, kRgbaBytes);
    } else {
      std::memset(out + texel * kRgbaBytes, 0, kRgbaBytes);
    }
  }
  // Runs after the loop because it examines the resolved colours, not the indices.
  result.hasArbitraryMips =
      arb_mip_check(width, height, result.mipCount, ArrayRef<uint8_t>{result.data.data, result.data.length});
  return result;
}
}  // namespace tessera::gfx
