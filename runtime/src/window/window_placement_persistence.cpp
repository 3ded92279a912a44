// The process's window placement, saved to the [video] keys of Config.toml.
#include "config/config_setters.h"
#include "config/runtime_config_file.h"
#include "config/settings_write_back.h"
#include "window/window_placement.h"

namespace WindowPlacementPersistence {
// Ties the process's single placement, built on first use, to the configuration setters. Started
// has to run before the first reported move or resize, or the opening size would count as a
// change.
WindowPlacement& Process() {
  static WindowPlacement placement({&RuntimeConfigFile::SetWindowSize, &RuntimeConfigFile::SetWindowPosition});
  return placement;
}

void Started(uint32_t width, uint32_t height) {
  std::optional<WindowPlacement::Position> position;
  if (int32_t x = 0, y = 0; RuntimeConfigFile::WindowPosition(x, y)) position = WindowPlacement::Position{x, y};
  Process().Started({width, height}, position);
}

void Flush(bool force) {
  // Lets a size and a position saved together share one write.
  const RuntimeConfigFile::SettingsMoment moment;
  Process().Flush(force, WindowPlacement::Clock::now());
}
}  // namespace WindowPlacementPersistence
