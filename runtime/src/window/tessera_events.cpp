// The process's pump of the renderer's events: the window handling with its real neighbours.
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
  ProcessWindowEvents(events, WindowPlacementPersistence::Process(), hooks);
}
