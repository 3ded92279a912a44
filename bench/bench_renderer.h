// Starting the real renderer (window and device under the display) for a benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tessera/tessera.h"

// A 640x480 Vulkan renderer with its folders under the temporary folder `folder`; false, with the benchmark
// skipped, without a display or when it does not start.
inline bool StartBenchRenderer(benchmark::State& state, const char* folder) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("needs a display");
    return false;
  }
  static std::string dir;
  dir = (std::filesystem::temp_directory_path() / folder).string();
  TesseraRendererConfig config{};
  config.applicationName = "Tessera bench";
  config.configDirectory = dir.c_str();
  config.cacheDirectory = dir.c_str();
  config.requestedBackend = TESSERA_BACKEND_VULKAN;
  config.windowWidth = 640;
  config.windowHeight = 480;
  config.minimumLogLevel = LOG_WARNING;
  if (tessera_initialize(0, nullptr, &config).failed != 0) {
    state.SkipWithError("renderer did not start");
    return false;
  }
  return true;
}
