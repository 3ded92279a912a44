// Decoding a texture's base level for a dump.
#include "tessera/replacement/texture_dump.h"

#include "tessera/decoding/gx_texture_format.h"
#include "tessera/decoding/tlut_conversion.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/replacement/dds_file.h"
#include "tessera/replacement/replacement_tlut.h"

namespace tessera::gfx::texture_replacement {
namespace {
// Writes a texture's base level as an RGBA8 DDS file under its key's name. The pixels are decoded
// straight from guest memory, after a check that the whole level lies in a registered range; index
// formats also need the palette recorded for their slot, so load_tlut must have run first. A
// decode that fails gives an empty texture, which the dump turns into false.
ConvertedTexture DecodeBaseLevel(const TextureObjectImage& image) {
  const uint64_t size = texture_base_level_size(image.width, image.height, image.format);
  if (image.data == nullptr || size == 0 || !gx::host_range_registered(image.data, size)) return {};
  const ArrayRef<uint8_t> data{image.data, static_cast<size_t>(size)};
  if (!is_palette_index_format(image.format)) return convert_texture(image.format, image.width, image.height, 1, data);
  const TlutMetadata* tlut = get_loaded_tlut(image.tlutSlot);
  if (tlut == nullptr) return {};
  return convert_texture_palette(image.format, image.width, image.height, 1, data, tlut->format, tlut->entryCount,
                                 {tlut->bytes.data(), tlut->bytes.size()});
}
}  // namespace

bool dump_editable_texture_dds(const TextureObjectImage& image, const RuntimeTextureKey& key,
                               const std::filesystem::path& folder) {
  const ConvertedTexture rgba = DecodeBaseLevel(image);
  // Guards the writer against a failed decode or another pixel format. The byte count is worked
  // out in 64 bits: a 64x32 level must have exactly 8192 bytes.
  if (rgba.format != WGPUTextureFormat_RGBA8Unorm || rgba.data.length != uint64_t{image.width} * image.height * 4) {
    return false;
  }
  return dds::write_rgba8_dds(folder / format_replacement_filename(key), image.width, image.height,
                              {rgba.data.data, rgba.data.length});
}
}  // namespace tessera::gfx::texture_replacement
