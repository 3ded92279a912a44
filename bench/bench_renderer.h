// The running renderer for one benchmark (needs a display), its folders in the temporary folder.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tessera/core/tessera.h"

class BenchRenderer {
 public:
  // Skips the benchmark when there is no display or the renderer does not start.
  BenchRenderer(benchmark::State& state, const char* folder) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      state.SkipWithError("needs a display");
      return;
    }
    dir_ = (std::filesystem::temp_directory_path() / folder).string();
    TesseraRendererConfig config{};
    config.applicationName = "Tessera bench";
    config.configDirectory = dir_.c_str();
    config.cacheDirectory = dir_.c_str();
    config.requestedBackend = TESSERA_BACKEND_VULKAN;
    config.windowWidth = 640;
    config.windowHeight = 480;
    config.minimumLogLevel = LOG_WARNING;
    started_ = tessera_initialize(0, nullptr, &config).failed == 0;
    if (!started_) state.SkipWithError("renderer did not start");
  }
  ~BenchRenderer() {
    if (started_) tessera_shutdown();
  }
  BenchRenderer(const BenchRenderer&) = delete;
  BenchRenderer& operator=(const BenchRenderer&) = delete;
  bool started() const { return started_; }

 private:
  std::string dir_;
  bool started_ = false;
};
