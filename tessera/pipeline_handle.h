// The 64-bit handle pipelines are requested by: XXH3 of the configuration record seeded with its shader type.
#pragma once

#include <cstdint>

namespace tessera::gfx {
enum class ShaderType : uint64_t { EfbClear = 0, Gx = 1 };

uint64_t pipeline_handle(ShaderType type, const void* config, uint64_t byteCount);

template <typename Config>
uint64_t pipeline_handle(ShaderType type, const Config& config) {
  return pipeline_handle(type, &config, sizeof(Config));
}
}  // namespace tessera::gfx
