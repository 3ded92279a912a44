// The process's pump of the renderer's events: the window handling with its real neighbours.
#include "config/settings_write_back.h"
#include "hle/overlay/settings_overlay.h"
#include "hle/vi/aspect_policy.h"
#include "window/window_close_exit.h"
#include "window/window_events.h"
#include "window/window_placement.h"

void ProcessTesseraEvents(const TesseraEvent* events) {
  static const WindowEventHooks hooks{
      &tessera_get_display_mode,
      [] { return std::chrono::steady_clock::now(); },
      &ExitForTesseraWindowClose,
      [] { g_qzrDynamicAspectSurfacePending = true; },
      &settings_overlay::HandleEvents,
  };
  // A placement saved by this pump goes to Config.toml as one write.
  const RuntimeConfigFile::SettingsMoment moment;
  ProcessWindowEvents(events, WindowPlacementPersistence::Process(), hooks);
}
