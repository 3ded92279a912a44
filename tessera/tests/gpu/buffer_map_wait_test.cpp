// Blocking read mappings on the running renderer: the bytes of a mapped buffer, and a refused mapping reported
// with the device's message.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "renderer_session.h"
#include "tessera/gpu/buffer_map_wait.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/gpu_error_scope.h"

namespace tessera::webgpu {
namespace {
// Timeout in nanoseconds: 60 times 10^9.
constexpr uint64_t kAMinute = 60'000'000'000;

class BufferMapWaitTest : public testing::RendererSession {};

// The caller owns the returned buffer and must release it.
WGPUBuffer MakeBuffer(WGPUBufferUsage usage, uint64_t size) {
  WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
  descriptor.usage = usage;
  descriptor.size = size;
  return wgpuDeviceCreateBuffer(g_device, &descriptor);
}

TEST_F(BufferMapWaitTest, AWrittenBufferIsMappedWithItsBytes) {
  const std::vector<uint8_t> bytes{1, 2, 3, 4, 5, 6, 7, 8};
  // CopyDst permits the queue write and MapRead the mapping. The 8 bytes also meet WebGPU's rule
  // that write sizes are multiples of 4.
  WGPUBuffer buffer = MakeBuffer(WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, bytes.size());
  // Queued before the map request, so the mapping completes only after these bytes have arrived.
  wgpuQueueWriteBuffer(g_queue, buffer, 0, bytes.data(), bytes.size());
  const MapWait mapping = wait_for_read_mapping(buffer, 0, bytes.size(), kAMinute);
  ASSERT_TRUE(mapping.mapped()) << mapping.message;
  const auto* mapped = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, bytes.size()));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(std::memcmp(mapped, bytes.data(), bytes.size()), 0);
  // Unmapping ends the life of the mapped pointer, so the comparison has to come first.
  wgpuBufferUnmap(buffer);
  wgpuBufferRelease(buffer);
}

TEST_F(BufferMapWaitTest, ABufferThatCannotBeReadIsReportedNotMapped) {
  WGPUBuffer buffer = MakeBuffer(WGPUBufferUsage_CopyDst, 16);
  // Opened before the request so that it catches the validation error caused by the missing
  // MapRead usage.
  ErrorScope scope;
  const MapWait mapping = wait_for_read_mapping(buffer, 0, 16, kAMinute);
  EXPECT_FALSE(scope.close().empty());
  EXPECT_FALSE(mapping.mapped());
  // The wait itself succeeds because the callback ran. The refusal shows only in the map status,
  // so a caller must look at both.
  EXPECT_EQ(mapping.wait, WGPUWaitStatus_Success);
  EXPECT_EQ(mapping.map, WGPUMapAsyncStatus_Error);
  EXPECT_FALSE(mapping.message.empty());
  wgpuBufferRelease(buffer);
}
}  // namespace
}  // namespace tessera::webgpu
