// Reading a texture back to the CPU on the running device, and running an encoder to completion.
#pragma once

#include <gtest/gtest.h>

#include <webgpu/webgpu.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "tessera/frame/staging.h"
#include "tessera/frame/texture.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/gpu_error_scope.h"

namespace tessera::testing {
// Processes instance events until `done` holds or a minute passes (a deadline for a lost device, not a guess at
// the machine's speed).
inline bool PollUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wgpuInstanceProcessEvents(webgpu::g_instance);
  }
  return true;
}

// Runs `work` inside error scopes and reports the first error it raised.
inline void ExpectNoValidationError(const std::function<void()>& work) {
  webgpu::ErrorScope scope;
  work();
  EXPECT_EQ(scope.close(), "");
}

// Records with `record` and submits, without validation errors.
inline void RunEncoder(const std::function<void(WGPUCommandEncoder)>& record) {
  ExpectNoValidationError([&] {
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(webgpu::g_device, nullptr);
    record(encoder);
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, nullptr);
    wgpuQueueSubmit(webgpu::g_queue, 1, &commands);
    wgpuCommandBufferRelease(commands);
    wgpuCommandEncoderRelease(encoder);
  });
}

// The texture's level 0 as R, G, B, A bytes per pixel, rows top first.
inline std::vector<uint8_t> ReadTexture(const gfx::TextureRef& texture) {
  const uint32_t width = texture.size.width, height = texture.size.height;
  const uint32_t bytesPerRow = (width * 4 + 255) / 256 * 256;
  WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
  descriptor.size = uint64_t{bytesPerRow} * height;
  descriptor.usage = WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead;
  WGPUBuffer buffer = wgpuDeviceCreateBuffer(webgpu::g_device, &descriptor);
  RunEncoder([&](WGPUCommandEncoder encoder) {
    WGPUTexelCopyTextureInfo from = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
    from.texture = texture.texture;
    WGPUTexelCopyBufferInfo to = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
    to.buffer = buffer;
    to.layout.bytesPerRow = bytesPerRow;
    to.layout.rowsPerImage = height;
    const WGPUExtent3D extent{width, height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder, &from, &to, &extent);
  });
  bool mapped = false;
  WGPUBufferMapCallbackInfo callback = WGPU_BUFFER_MAP_CALLBACK_INFO_INIT;
  callback.mode = WGPUCallbackMode_AllowProcessEvents;
  callback.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* done, void*) {
    *static_cast<bool*>(done) = status == WGPUMapAsyncStatus_Success;
  };
  callback.userdata1 = &mapped;
  wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, descriptor.size, callback);
  EXPECT_TRUE(PollUntil([&] { return mapped; }));
  std::vector<uint8_t> pixels;
  if (mapped) {
    const auto* bytes = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, descriptor.size));
    const bool bgra = texture.format == WGPUTextureFormat_BGRA8Unorm;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = bytes + size_t{y} * bytesPerRow + size_t{x} * 4;
        pixels.insert(pixels.end(), {bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2], p[3]});
      }
    }
    wgpuBufferUnmap(buffer);
  }
  wgpuBufferRelease(buffer);
  return pixels;
}
}  // namespace tessera::testing
