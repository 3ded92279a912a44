// Window placement: a move or resize the window reports is remembered and saved after the quiet period or when
// forced, unless it leaves the window where Config.toml already has it.
#include "window/window_placement.h"

void WindowPlacement::Started(Size size, std::optional<Position> position) {
  size_ = savedSize_ = size;
  position_ = savedPosition_ = position;
}

void WindowPlacement::Moved(int32_t x, int32_t y, Clock::time_point now) {
  const Position position{x, y};
  if (position_ == position) return;
  position_ = position;
  changedAt_ = now;
}

void WindowPlacement::Resized(uint32_t width, uint32_t height, Clock::time_point now) {
  if (width == 0 || height == 0) return;
  const Size size{width, height};
  if (size_ == size) return;
  size_ = size;
  changedAt_ = now;
}

void WindowPlacement::Flush(bool force, Clock::time_point now) {
  const bool sizeToSave = SizeToSave();
  const bool positionToSave = PositionToSave();
  if (!sizeToSave && !positionToSave) return;
  if (!force && now - changedAt_ < kQuietPeriod) return;
  if (sizeToSave) {
    writer_.setWindowSize(size_->width, size_->height);
    savedSize_ = size_;
  }
  if (positionToSave) {
    writer_.setWindowPosition(position_->x, position_->y);
    savedPosition_ = position_;
  }
}
