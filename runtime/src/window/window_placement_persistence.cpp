// The process's window placement, saved to the [video] keys of Config.toml.
#include "config/config_setters.h"
#include "window/window_placement.h"

namespace WindowPlacementPersistence {
WindowPlacement& Process() {
  static WindowPlacement placement({&RuntimeConfigFile::SetWindowSize, &RuntimeConfigFile::SetWindowPosition});
  return placement;
}

void Flush(bool force) { Process().Flush(force, WindowPlacement::Clock::now()); }
}  // namespace WindowPlacementPersistence
