// Read-back of captured textures into BMP files.
#include "tessera/frame/capture_readback.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "tessera/core/logging.h"
#include "tessera/frame/frame_capture.h"
#include "tessera/gpu/buffer_map_wait.h"
#include "tessera/gpu/gpu.h"
#include "tessera/gpu/wgpu_strings.h"

namespace tessera {
namespace {
// Saves a rendered texture as a BMP file in two steps around the queue submission.
// encode_capture_readback checks the format, creates a mappable buffer and records the copy into
// the caller's encoder. The caller must submit those commands before write_capture_readback, which
// blocks until the buffer is mapped and then writes the file. CaptureReadback carries the buffer,
// row layout and path between the steps; the second step releases the buffer on success and
// failure alike.
constexpr Module Log{"tessera"};
// The wait ends when the copy lands; the limit only bounds a lost device (a busy machine can hold the queue for
// seconds, and the capture is a file someone asked for).
constexpr uint64_t kReadbackTimeoutNanos = 60'000'000'000;
}  // namespace

std::optional<CaptureReadback> encode_capture_readback(WGPUCommandEncoder encoder, WGPUTexture texture,
                                                       WGPUExtent3D size, WGPUTextureFormat format, std::string path,
                                                       std::string_view subject) {
  const bool bgra = format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_BGRA8UnormSrgb;
  if (!bgra && format != WGPUTextureFormat_RGBA8Unorm && format != WGPUTextureFormat_RGBA8UnormSrgb) {
    Log.error("{} does not support texture format {}", subject, webgpu::texture_format_name(format));
    return std::nullopt;
  }
  CaptureReadback capture;
  capture.width = size.width;
  capture.height = size.height;
  // WebGPU requires rows in a texture-to-buffer copy to start at multiples of 256 bytes: a width
  // of 100 needs 400 bytes and gets 512, a width of 64 gets exactly 256.
  capture.bytesPerRow = (capture.width * 4 + 255) / 256 * 256;
  capture.bgra = bgra;
  capture.path = std::move(path);
  WGPUBufferDescriptor descriptor = WGPU_BUFFER_DESCRIPTOR_INIT;
  descriptor.label = webgpu::Label("Visual validation frame capture");
  descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
  // Widened before multiplying, so that the product is not cut to 32 bits.
  descriptor.size = uint64_t{capture.bytesPerRow} * capture.height;
  capture.buffer = wgpuDeviceCreateBuffer(webgpu::g_device, &descriptor);
  WGPUTexelCopyTextureInfo from = WGPU_TEXEL_COPY_TEXTURE_INFO_INIT;
  from.texture = texture;
  WGPUTexelCopyBufferInfo to = WGPU_TEXEL_COPY_BUFFER_INFO_INIT;
  to.buffer = capture.buffer;
  to.layout.bytesPerRow = capture.bytesPerRow;
  to.layout.rowsPerImage = capture.height;
  const WGPUExtent3D extent{capture.width, capture.height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder, &from, &to, &extent);
  return capture;
}

void write_capture_readback(CaptureReadback& capture) {
  const uint64_t size = uint64_t{capture.bytesPerRow} * capture.height;
  const webgpu::MapWait mapping = webgpu::wait_for_read_mapping(capture.buffer, 0, size, kReadbackTimeoutNanos);
  if (!mapping.mapped()) {
    Log.error("Frame capture readback failed wait={} map={} message={}", webgpu::wait_status_name(mapping.wait),
              webgpu::map_status_name(mapping.map), mapping.message);
  } else {
    const auto* rows = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(capture.buffer, 0, size));
    // Rows may end in alignment padding, so the encoder needs bytesPerRow as well as the width to
    // find the next row.
    const std::vector<uint8_t> file = encode_bmp(rows, capture.width, capture.height, capture.bytesPerRow, capture.bgra);
    std::FILE* out = std::fopen(capture.path.c_str(), "wb");
    const bool written = out != nullptr && std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose flushes what stdio still buffers, so a full disk may show up only here; clearing the
    // pointer turns that into the failure branch below.
    if (out != nullptr && std::fclose(out) != 0) out = nullptr;
    if (written && out != nullptr) {
      Log.info("Captured rendered frame to '{}' ({}x{})", capture.path, capture.width, capture.height);
    } else {
      Log.error("Failed to write rendered frame capture to '{}'", capture.path);
    }
    wgpuBufferUnmap(capture.buffer);
  }
  wgpuBufferRelease(capture.buffer);
  capture.buffer = nullptr;
}
}  // namespace tessera
