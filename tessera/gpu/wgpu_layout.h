// Bind-group layout entries numbered from 0, for layouts whose entries the caller then types.
#pragma once

#include <webgpu/webgpu.h>

#include <array>
#include <cstddef>

namespace tessera::webgpu {
template <size_t N>
std::array<WGPUBindGroupLayoutEntry, N> layout_entries(WGPUShaderStage visibility) {
  std::array<WGPUBindGroupLayoutEntry, N> entries;
  for (size_t i = 0; i < N; ++i) {
    entries[i] = WGPU_BIND_GROUP_LAYOUT_ENTRY_INIT;
    entries[i].binding = static_cast<uint32_t>(i);
    entries[i].visibility = visibility;
  }
  return entries;
}
}  // namespace tessera::webgpu
