// The window position and size waiting to be saved to Config.toml, and when to save them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class WindowPlacement {
 public:
  using Clock = std::chrono::steady_clock;
  // A placement is saved once the window has stayed unchanged this long (or at once when forced).
  static constexpr std::chrono::nanoseconds kQuietPeriod{300'000'000};

  struct Writer {
    std::function<bool(uint32_t width, uint32_t height)> setWindowSize;
    std::function<bool(int32_t x, int32_t y)> setWindowPosition;
  };

  explicit WindowPlacement(Writer writer) : writer_(std::move(writer)) {}

  void Moved(int32_t x, int32_t y, Clock::time_point now);
  // A zero width or height (a minimised window) is not remembered.
  void Resized(uint32_t width, uint32_t height, Clock::time_point now);
  // Saves what waits; without force only after kQuietPeriod without a change.
  void Flush(bool force, Clock::time_point now);

 private:
  void Save();

  Writer writer_;
  bool positionDirty_ = false;
  int32_t x_ = 0;
  int32_t y_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  Clock::time_point changedAt_{};
  bool sizeDirty_ = false;
};

namespace WindowPlacementPersistence {
// The process's placement, written through the Config.toml setters. Guest thread only.
WindowPlacement& Process();
void Flush(bool force);
}  // namespace WindowPlacementPersistence
