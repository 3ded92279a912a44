// The 64-bit handle pipelines are requested by: XXH3 of the configuration record seeded with its shader type.
#pragma once

#include <cstdint>

#include "tessera/frame/draw_records.h"

namespace tessera::gfx {
uint64_t pipeline_handle(ShaderType type, const void* config, uint64_t byteCount);

template <typename Config>
uint64_t pipeline_handle(ShaderType type, const Config& config) {
  return pipeline_handle(type, &config, sizeof(Config));
}
}  // namespace tessera::gfx
