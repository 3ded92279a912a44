// Window placement: remembered on every move and resize, saved after the quiet period or when forced.
#include "window/window_placement.h"

void WindowPlacement::Moved(int32_t x, int32_t y, Clock::time_point now) {
  x_ = x;
  y_ = y;
  positionDirty_ = true;
  changedAt_ = now;
}

void WindowPlacement::Resized(uint32_t width, uint32_t height, Clock::time_point now) {
  if (width == 0 || height == 0) return;
  width_ = width;
  height_ = height;
  sizeDirty_ = true;
  changedAt_ = now;
}

void WindowPlacement::Flush(bool force, Clock::time_point now) {
  if (!sizeDirty_ && !positionDirty_) return;
  if (!force && now - changedAt_ < kQuietPeriod) return;
  Save();
}

void WindowPlacement::Save() {
  if (sizeDirty_ && width_ != 0 && height_ != 0) writer_.setWindowSize(width_, height_);
  if (positionDirty_) writer_.setWindowPosition(x_, y_);
  sizeDirty_ = false;
  positionDirty_ = false;
}
