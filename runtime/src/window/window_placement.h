// The window position and size waiting to be saved to Config.toml, and when to save them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class WindowPlacement {
 public:
  using Clock = std::chrono::steady_clock;
  // A placement is saved once the window has stayed unchanged this long (or at once when forced).
  static constexpr std::chrono::nanoseconds kQuietPeriod{300'000'000};

  struct Writer {
    std::function<bool(uint32_t width, uint32_t height)> setWindowSize;
    std::function<bool(int32_t x, int32_t y)> setWindowPosition;
  };
  struct Position {
    int32_t x;
    int32_t y;
    bool operator==(const Position&) const = default;
  };
  struct Size {
    uint32_t width;
    uint32_t height;
    bool operator==(const Size&) const = default;
  };

  explicit WindowPlacement(Writer writer) : writer_(std::move(writer)) {}

  // The placement the window was given at its start (from Config.toml or the defaults): reported again, it is no
  // change to save. The position is empty when the window was placed by the system.
  void Started(Size size, std::optional<Position> position);
  // What the window reports; only a value that differs from the last one starts a new quiet period.
  void Moved(int32_t x, int32_t y, Clock::time_point now);
  // A zero width or height (a minimised window) is not remembered.
  void Resized(uint32_t width, uint32_t height, Clock::time_point now);
  // Saves the size and the position that differ from what is saved; without force only after kQuietPeriod
  // without a change.
  void Flush(bool force, Clock::time_point now);

 private:
  bool SizeToSave() const { return size_ && size_ != savedSize_; }
  bool PositionToSave() const { return position_ && position_ != savedPosition_; }

  Writer writer_;
  // What the window reported last, and what Config.toml holds for it (or the window started with).
  std::optional<Size> size_;
  std::optional<Position> position_;
  std::optional<Size> savedSize_;
  std::optional<Position> savedPosition_;
  Clock::time_point changedAt_{};
};

namespace WindowPlacementPersistence {
// The process's placement, written through the Config.toml setters. Guest thread only.
WindowPlacement& Process();
// The window as the renderer started it: this size, at the position Config.toml gives when it gives one.
void Started(uint32_t width, uint32_t height);
void Flush(bool force);
}  // namespace WindowPlacementPersistence
