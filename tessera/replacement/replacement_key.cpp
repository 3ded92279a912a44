// Keys of texture objects: XXH64 of the base level and of the used palette range.
#include "tessera/replacement/replacement_key.h"

#include <xxhash.h>

#include <algorithm>

#include "tessera/core/gx_objects.h"
#include "tessera/decoding/gx_texture_format.h"
#include "tessera/decoding/gx_texture_layout.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/replacement/replacement_tlut.h"

namespace tessera::gfx::texture_replacement {
namespace {
// Builds the key under which a texture object's replacement is looked up. The object's fields are
// first resolved into a TextureObjectImage, whose size and format give the byte count to hash. For
// palette formats the texels are scanned for their index range, and only that part of the palette
// is hashed. Guest memory is read only after Readable accepts the range.
struct IndexRange {
  // Starts inverted, so smallest > largest means no index was seen.
  uint32_t smallest = 0xFFFFFFFF;
  uint32_t largest = 0;
};

IndexRange ScanIndices(uint32_t format, const uint8_t* data, uint64_t size) {
  IndexRange range;
  const auto note = [&range](uint32_t index) {
    range.smallest = std::min(range.smallest, index);
    range.largest = std::max(range.largest, index);
  };
  if (format == GX_TF_C4) {
    for (uint64_t i = 0; i < size; ++i) {
      // Two indices per byte: 0x3A notes 3 and 10.
      note(data[i] >> 4);
      note(data[i] & 0xF);
    }
  } else if (format == GX_TF_C8) {
    for (uint64_t i = 0; i < size; ++i) note(data[i]);
  } else {
    // Big-endian 16-bit texels whose top two bits are not part of the index: 0xC0, 0x05 gives 5.
    // An odd last byte is ignored.
    for (uint64_t i = 0; i + 1 < size; i += 2) note((uint32_t{data[i]} << 8 | data[i + 1]) & 0x3FFF);
  }
  return range;
}

// The texture bytes lie in guest memory; a pointer outside it is not read.
bool Readable(const TextureObjectImage& image, uint64_t size) {
  return image.data != nullptr && size != 0 && gx::host_range_registered(image.data, size);
}
}  // namespace

TextureObjectImage texture_object_image(const GXTexObj_& object) {
  TextureObjectImage image;
  // The image word stores sides minus one, width in bits 0 to 9 and height in bits 10 to 19: a
  // stored 63 means 64.
  image.width = object.width != 0 ? object.width : (object.image0 & 0x3FF) + 1;
  image.height = object.height != 0 ? object.height : (object.image0 >> 10 & 0x3FF) + 1;
  // Unset is all ones here and not 0, because 0 is itself a valid format.
  image.format = object.format != 0xFFFFFFFF ? object.format : object.image0 >> 20 & 0xF;
  image.data = static_cast<const uint8_t*>(object.data);
  image.tlutSlot = object.tlut;
  return image;
}

uint64_t texture_base_level_size(uint32_t width, uint32_t height, uint32_t format) {
  // Widened before multiplying, so the product is not cut to 32 bits.
  if (format == GX_TF_RGBA8_PC) return uint64_t{width} * height * 4;
  if (format == GX_TF_R8_PC) return uint64_t{width} * height;
  const std::optional<TileLayout> tile = tile_layout(format);
  if (!tile) return 0;
  const std::optional<uint64_t> size = tiled_data_size(*tile, width, height, 1);
  return size && *size <= 0xFFFFFFFFull ? *size : 0;
}

std::optional<uint64_t> compute_referenced_tlut_hash(const TextureObjectImage& image) {
  const TlutMetadata* tlut = get_loaded_tlut(image.tlutSlot);
  const uint64_t size = texture_base_level_size(image.width, image.height, image.format);
  if (tlut == nullptr || !Readable(image, size)) return std::nullopt;
  const IndexRange range = ScanIndices(image.format, image.data, size);
  if (range.smallest > range.largest) return std::nullopt;
  // Entries are 2 bytes and the largest index is included: indices 3 to 10 give start 6 and end
  // 22, so 16 bytes are hashed. Palette changes outside that range leave the hash as it was.
  const uint64_t end = (uint64_t{range.largest} + 1) * 2;
  if (tlut->bytes.size() < end) return std::nullopt;
  const uint64_t start = uint64_t{range.smallest} * 2;
  return XXH64(tlut->bytes.data() + start, end - start, 0);
}

RuntimeTextureKey build_runtime_key(const GXTexObj_& object) {
  const TextureObjectImage image = texture_object_image(object);
  RuntimeTextureKey key;
  key.width = image.width;
  key.height = image.height;
  key.format = image.format;
  key.paletted = is_palette_index_format(image.format);
  const uint64_t size = texture_base_level_size(image.width, image.height, image.format);
  if (Readable(image, size)) key.textureHash = XXH64(image.data, size, 0);
  // An empty slot or a palette too short for the indices also ends as 0.
  if (key.paletted) key.tlutHash = compute_referenced_tlut_hash(image).value_or(0);
  return key;
}
}  // namespace tessera::gfx::texture_replacement
