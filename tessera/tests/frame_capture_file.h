// Ends the open frame with a frame capture and returns the written BMP file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessera/common.h"
#include "tessera/frame.h"
#include "tessera/present.h"

namespace tessera::testing {
inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The worker keeps the frame until the next begin, which this opens.
inline std::vector<uint8_t> EndFrameCaptured() {
  // One folder per test: ctest runs the tests of a suite in parallel processes.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    (std::string("tessera_frame_capture_") +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "frame_capture.bmp";
  std::filesystem::remove(path);
  // The frame number that sealing reports: one past the frame being recorded.
  tessera_request_frame_capture(gfx::current_frame() + 1, path.c_str());
  tessera_end_frame();
  EXPECT_TRUE(tessera_begin_frame());
  EXPECT_TRUE(tessera_wait_for_frame_worker());
  std::vector<uint8_t> file = ReadBytes(path);
  std::filesystem::remove_all(dir);
  return file;
}
}  // namespace tessera::testing
