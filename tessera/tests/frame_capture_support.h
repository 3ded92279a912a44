// Reading back a whole frame through the frame capture, and comparing it with a CPU reference.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "tessera/frame/common.h"
#include "tessera/frame/frame.h"
#include "tessera/frame/offscreen.h"
#include "tessera/frame/present.h"
#include "tessera/frame/texture.h"
#include "tessera/gpu/gpu.h"

namespace tessera::testing {
struct Rgb {
  int r, g, b;
};

// A captured frame, top row first, B, G, R, A per pixel.
struct CapturedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgra;
  bool operator==(const CapturedImage&) const = default;
};

inline uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Ends the open frame with a capture and returns the file (the worker keeps it until the next begin).
inline std::vector<uint8_t> EndFrameCaptured() {
  // One folder per test process: ctest runs the tests of a suite in parallel processes, and other test runs on
  // the machine may run the same test at the same time.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tessera_frame_capture_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "frame_capture.bmp";
  std::filesystem::remove(path);
  // The frame number that sealing reports: one past the frame being recorded.
  tessera_request_frame_capture(gfx::current_frame() + 1, path.c_str());
  tessera_end_frame();
  EXPECT_TRUE(tessera_begin_frame());
  EXPECT_TRUE(tessera_wait_for_frame_worker());
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  EXPECT_FALSE(file.empty()) << "the capture of frame " << gfx::current_frame() << " wrote nothing to " << path
                             << " by the time the frame worker was idle";
  std::filesystem::remove_all(dir);
  return file;
}

// The image of a captured 32-bit BMP (rows stored bottom-up); empty when the file is not one.
inline CapturedImage DecodeCapture(const std::vector<uint8_t>& file) {
  CapturedImage image;
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return image;
  const uint32_t width = Le32(file, 18), height = Le32(file, 22);
  if (file.size() != 54u + size_t{width} * height * 4) return image;
  image.width = width;
  image.height = height;
  image.bgra.resize(size_t{width} * height * 4);
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* from = file.data() + 54 + size_t{height - 1 - row} * width * 4;
    std::copy(from, from + size_t{width} * 4, image.bgra.begin() + size_t{row} * width * 4);
  }
  return image;
}

// A colour copy of the whole frame buffer into a new texture that clears the frame to `clear` (GPU mutex held).
inline gfx::ResolveRequest WholeFrameCopy(const char* label, const Vec4& clear) {
  const WGPUExtent3D size = webgpu::g_frameBuffer.size;
  gfx::ResolveRequest whole;
  whole.target = gfx::new_render_texture(size.width, size.height, 6, label);
  whole.rect = {0, 0, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)};
  whole.clearColor = true;
  whole.clearColorValue = clear;
  return whole;
}

inline CapturedImage EndFrameCapturedImage() { return DecodeCapture(EndFrameCaptured()); }

// Every pixel within 1/255 of the reference, opaque; the first mismatch is reported.
inline void ExpectImage(const CapturedImage& image, const std::function<Rgb(uint32_t x, uint32_t y)>& reference) {
  ASSERT_EQ(image.width, webgpu::g_frameBuffer.size.width);
  ASSERT_EQ(image.height, webgpu::g_frameBuffer.size.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* bgra = image.bgra.data() + (size_t{y} * image.width + x) * 4;
      const Rgb want = reference(x, y);
      if (std::abs(bgra[2] - want.r) > 1 || std::abs(bgra[1] - want.g) > 1 || std::abs(bgra[0] - want.b) > 1 ||
          bgra[3] != 255) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int{bgra[2]} << " " << int{bgra[1]} << " "
                      << int{bgra[0]} << " " << int{bgra[3]} << ", want " << want.r << " " << want.g << " " << want.b;
        return;
      }
    }
  }
}

inline void ExpectUniformCapture(const std::vector<uint8_t>& file, int r, int g, int b) {
  ExpectImage(DecodeCapture(file), [=](uint32_t, uint32_t) { return Rgb{r, g, b}; });
}
}  // namespace tessera::testing
