// Pipeline handles over the raw bytes of configuration records.
#include "tessera/pipelines/pipeline_handle.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tessera::gfx {
uint64_t pipeline_handle(ShaderType type, const void* config, uint64_t byteCount) {
  return XXH3_64bits_withSeed(config, byteCount, static_cast<uint64_t>(type));
}
}  // namespace tessera::gfx
