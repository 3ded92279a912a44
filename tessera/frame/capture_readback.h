// Frame captures: a texture copied into a read-back buffer while a frame is encoded, then written as a BMP file
// once the commands are submitted.
#pragma once

#include <webgpu/webgpu.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessera {
struct CaptureReadback {
  WGPUBuffer buffer = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  bool bgra = false;
  std::string path;
};

// Encodes the copy of the whole texture; nothing for a format other than 8-bit RGBA or BGRA, logged as
// "<subject> does not support texture format <name>".
std::optional<CaptureReadback> encode_capture_readback(WGPUCommandEncoder encoder, WGPUTexture texture,
                                                       WGPUExtent3D size, WGPUTextureFormat format, std::string path,
                                                       std::string_view subject);
// After the submission: waits for the copy, writes the file and releases the buffer.
void write_capture_readback(CaptureReadback& capture);
}  // namespace tessera
