// A replacement and dump folder in a fresh temporary user folder, the switches on, every line captured, and the
// test's texture bytes registered as guest memory; everything put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "runtime/tests/support/temp_folder.h"
#include "tessera/core/config.h"
#include "tessera/core/gx_objects.h"
#include "tessera/frame/host_ranges.h"
#include "tessera/gpu/gpu.h"
#include "tessera/replacement/texture_replacement.h"

namespace tessera::testing {
// Bytes 0, 1, 2, ... (mod 256).
inline std::vector<uint8_t> Ramp(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

class ReplacementFolders {
 public:
  ReplacementFolders() : saved_(g_config), savedBc_(webgpu::g_bcTexturesSupported) {
    configDirectory_ = folder_.path().string();
    cacheDirectory_ = (folder_ / "Cache").string();
    g_config.configDirectory = configDirectory_.c_str();
    g_config.cacheDirectory = cacheDirectory_.c_str();
    g_config.replaceTextures = true;
    g_config.dumpTextures = true;
    g_config.logSink = CaptureSink;
    g_config.minimumLogLevel = LOG_DEBUG;
    CapturedLines().clear();
  }
  ~ReplacementFolders() {
    gfx::texture_replacement::shutdown();
    gx::clear_host_ranges();
    webgpu::g_bcTexturesSupported = savedBc_;
    g_config = saved_;
  }
  std::filesystem::path replacements() const { return folder_ / "texture_replacements"; }
  std::filesystem::path dumps() const { return folder_ / "Cache" / "texture_dumps"; }

  // Texture bytes the object points at, kept and registered as guest memory.
  const uint8_t* Guest(std::vector<uint8_t> bytes) {
    buffers_.push_back(std::move(bytes));
    gx::register_host_range(buffers_.back().data(), buffers_.back().size());
    return buffers_.back().data();
  }
  GXTexObj_ Object(uint32_t width, uint32_t height, uint32_t format, std::vector<uint8_t> bytes, uint32_t tlut = 0) {
    GXTexObj_ object{};
    object.width = width;
    object.height = height;
    object.format = format;
    object.data = Guest(std::move(bytes));
    object.tlut = tlut;
    return object;
  }
  // The messages of the texture-replacement module since the last call.
  std::vector<std::string> TakeMessages() {
    std::vector<std::string> messages;
    for (const LogLine& line : CapturedLines()) {
      if (line.module == std::string("tessera::gfx::texture_replacement")) messages.push_back(line.message);
    }
    CapturedLines().clear();
    return messages;
  }

 private:
  test_support::TempFolder folder_;
  std::string configDirectory_;
  std::string cacheDirectory_;
  std::vector<std::vector<uint8_t>> buffers_;
  TesseraRendererConfig saved_;
  bool savedBc_;
};
}  // namespace tessera::testing
