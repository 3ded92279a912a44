// Fuzz target: DDS files of any header and length, and the CPU decoding of their block-compressed levels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tessera/core/config.h"
#include "tessera/frame/texture.h"
#include "tessera/replacement/bc_decode.h"
#include "tessera/replacement/dds_file.h"

namespace {
using namespace tessera::gfx;

void check(bool condition) {
  if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessera::g_config.minimumLogLevel = LOG_ERROR;
  // An exact-size copy, so that a read past the file's end is a read past its allocation.
  const std::vector<uint8_t> file(data, data + size);
  const std::optional<ConvertedTexture> texture = dds::parse_dds_bytes({file.data(), file.size()});
  if (!texture) return 0;
  check(texture->width != 0 && texture->height != 0 && texture->width <= dds::kMaxImageSide &&
        texture->height <= dds::kMaxImageSide);
  check(texture->mipCount == 1);
  check(texture->data.length == calc_texture_size(texture->format, texture->width, texture->height, 1));
  check(texture->data.length + dds::kHeaderBytes <= file.size());
  if (const std::optional<ConvertedTexture> rgba = decode_bc_to_rgba8(*texture)) {
    check(rgba->data.length == uint64_t{texture->width} * texture->height * 4);
  }
  return 0;
}
